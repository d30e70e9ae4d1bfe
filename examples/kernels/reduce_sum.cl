// Sum of a vector in two stages: each work-group adds its values in local memory and writes one
// partial sum; the host adds the partial sums. The work-group size must be a power of two.
__kernel void reduce_sum(__global const float *values, __local float *scratch, __global float *partial) {
    size_t local_id = get_local_id(0);
    scratch[local_id] = values[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (size_t stride = get_local_size(0) / 2; stride > 0; stride /= 2) {
        if (local_id < stride) scratch[local_id] += scratch[local_id + stride];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (local_id == 0) partial[get_group_id(0)] = scratch[0];
}
