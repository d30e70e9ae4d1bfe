// The core OpenCL API that the maker platform exports, listed once, by the version node that
// programs linked against an ICD loader ask for each entry point under.
//
// Each line is ENTRY(name, parameters, arguments); the result type comes from the entry's slot
// in the ICD dispatch table. CMake reads this file too (cmake/ZelOpenClApi.cmake: one
// ZEL_MAKER_ENTRIES_<major>_<minor> block per node, one ENTRY per line) and writes the version
// script from it, so the exports and the forwarders cannot drift apart, and the Windows import
// libraries for OpenCL.dll from its 1.0 to 1.2 blocks. The loader's GL, EGL and vendor-extension
// entry points stay out.
#pragma once

// OPENCL_1.0
#define ZEL_MAKER_ENTRIES_1_0(ENTRY)                                                                                   \
    ENTRY(clGetPlatformIDs, (cl_uint num_entries, cl_platform_id * platforms, cl_uint * num_platforms),                \
          (num_entries, platforms, num_platforms))                                                                     \
    ENTRY(clGetPlatformInfo,                                                                                           \
          (cl_platform_id platform, cl_platform_info param_name, size_t param_value_size, void *param_value,           \
           size_t *param_value_size_ret),                                                                              \
          (platform, param_name, param_value_size, param_value, param_value_size_ret))                                 \
    ENTRY(clGetDeviceIDs,                                                                                              \
          (cl_platform_id platform, cl_device_type device_type, cl_uint num_entries, cl_device_id * devices,           \
           cl_uint * num_devices),                                                                                     \
          (platform, device_type, num_entries, devices, num_devices))                                                  \
    ENTRY(clGetDeviceInfo,                                                                                             \
          (cl_device_id device, cl_device_info param_name, size_t param_value_size, void *param_value,                 \
           size_t *param_value_size_ret),                                                                              \
          (device, param_name, param_value_size, param_value, param_value_size_ret))                                   \
    ENTRY(clCreateContext,                                                                                             \
          (const cl_context_properties *properties, cl_uint num_devices, const cl_device_id *devices,                  \
           void(CL_CALLBACK * pfn_notify)(const char *errinfo, const void *private_info, size_t cb, void *user_data),  \
           void *user_data, cl_int *errcode_ret),                                                                      \
          (properties, num_devices, devices, pfn_notify, user_data, errcode_ret))                                      \
    ENTRY(clCreateContextFromType,                                                                                     \
          (const cl_context_properties *properties, cl_device_type device_type,                                        \
           void(CL_CALLBACK * pfn_notify)(const char *errinfo, const void *private_info, size_t cb, void *user_data),  \
           void *user_data, cl_int *errcode_ret),                                                                      \
          (properties, device_type, pfn_notify, user_data, errcode_ret))                                               \
    ENTRY(clRetainContext, (cl_context context), (context))                                                            \
    ENTRY(clReleaseContext, (cl_context context), (context))                                                           \
    ENTRY(clGetContextInfo,                                                                                            \
          (cl_context context, cl_context_info param_name, size_t param_value_size, void *param_value,                 \
           size_t *param_value_size_ret),                                                                              \
          (context, param_name, param_value_size, param_value, param_value_size_ret))                                  \
    ENTRY(clRetainCommandQueue, (cl_command_queue command_queue), (command_queue))                                     \
    ENTRY(clReleaseCommandQueue, (cl_command_queue command_queue), (command_queue))                                    \
    ENTRY(clGetCommandQueueInfo,                                                                                       \
          (cl_command_queue command_queue, cl_command_queue_info param_name, size_t param_value_size,                  \
           void *param_value, size_t *param_value_size_ret),                                                           \
          (command_queue, param_name, param_value_size, param_value, param_value_size_ret))                            \
    ENTRY(clCreateBuffer, (cl_context context, cl_mem_flags flags, size_t size, void *host_ptr, cl_int *errcode_ret),  \
          (context, flags, size, host_ptr, errcode_ret))                                                               \
    ENTRY(clRetainMemObject, (cl_mem memobj), (memobj))                                                                \
    ENTRY(clReleaseMemObject, (cl_mem memobj), (memobj))                                                               \
    ENTRY(clGetSupportedImageFormats,                                                                                  \
          (cl_context context, cl_mem_flags flags, cl_mem_object_type image_type, cl_uint num_entries,                 \
           cl_image_format * image_formats, cl_uint * num_image_formats),                                              \
          (context, flags, image_type, num_entries, image_formats, num_image_formats))                                 \
    ENTRY(clGetMemObjectInfo,                                                                                          \
          (cl_mem memobj, cl_mem_info param_name, size_t param_value_size, void *param_value,                          \
           size_t *param_value_size_ret),                                                                              \
          (memobj, param_name, param_value_size, param_value, param_value_size_ret))                                   \
    ENTRY(clGetImageInfo,                                                                                              \
          (cl_mem image, cl_image_info param_name, size_t param_value_size, void *param_value,                         \
           size_t *param_value_size_ret),                                                                              \
          (image, param_name, param_value_size, param_value, param_value_size_ret))                                    \
    ENTRY(clRetainSampler, (cl_sampler sampler), (sampler))                                                            \
    ENTRY(clReleaseSampler, (cl_sampler sampler), (sampler))                                                           \
    ENTRY(clGetSamplerInfo,                                                                                            \
          (cl_sampler sampler, cl_sampler_info param_name, size_t param_value_size, void *param_value,                 \
           size_t *param_value_size_ret),                                                                              \
          (sampler, param_name, param_value_size, param_value, param_value_size_ret))                                  \
    ENTRY(clCreateProgramWithSource,                                                                                   \
          (cl_context context, cl_uint count, const char **strings, const size_t *lengths, cl_int *errcode_ret),       \
          (context, count, strings, lengths, errcode_ret))                                                             \
    ENTRY(clCreateProgramWithBinary,                                                                                   \
          (cl_context context, cl_uint num_devices, const cl_device_id *device_list, const size_t *lengths,            \
           const unsigned char **binaries, cl_int *binary_status, cl_int *errcode_ret),                                \
          (context, num_devices, device_list, lengths, binaries, binary_status, errcode_ret))                          \
    ENTRY(clRetainProgram, (cl_program program), (program))                                                            \
    ENTRY(clReleaseProgram, (cl_program program), (program))                                                           \
    ENTRY(clBuildProgram,                                                                                              \
          (cl_program program, cl_uint num_devices, const cl_device_id *device_list, const char *options,              \
           void(CL_CALLBACK * pfn_notify)(cl_program program, void *user_data), void *user_data),                      \
          (program, num_devices, device_list, options, pfn_notify, user_data))                                         \
    ENTRY(clGetProgramInfo,                                                                                            \
          (cl_program program, cl_program_info param_name, size_t param_value_size, void *param_value,                 \
           size_t *param_value_size_ret),                                                                              \
          (program, param_name, param_value_size, param_value, param_value_size_ret))                                  \
    ENTRY(clGetProgramBuildInfo,                                                                                       \
          (cl_program program, cl_device_id device, cl_program_build_info param_name, size_t param_value_size,         \
           void *param_value, size_t *param_value_size_ret),                                                           \
          (program, device, param_name, param_value_size, param_value, param_value_size_ret))                          \
    ENTRY(clCreateKernel, (cl_program program, const char *kernel_name, cl_int *errcode_ret),                          \
          (program, kernel_name, errcode_ret))                                                                         \
    ENTRY(clCreateKernelsInProgram,                                                                                    \
          (cl_program program, cl_uint num_kernels, cl_kernel * kernels, cl_uint * num_kernels_ret),                   \
          (program, num_kernels, kernels, num_kernels_ret))                                                            \
    ENTRY(clRetainKernel, (cl_kernel kernel), (kernel))                                                                \
    ENTRY(clReleaseKernel, (cl_kernel kernel), (kernel))                                                               \
    ENTRY(clSetKernelArg, (cl_kernel kernel, cl_uint arg_index, size_t arg_size, const void *arg_value),               \
          (kernel, arg_index, arg_size, arg_value))                                                                    \
    ENTRY(clGetKernelInfo,                                                                                             \
          (cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size, void *param_value,                    \
           size_t *param_value_size_ret),                                                                              \
          (kernel, param_name, param_value_size, param_value, param_value_size_ret))                                   \
    ENTRY(clGetKernelWorkGroupInfo,                                                                                    \
          (cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param_name, size_t param_value_size,       \
           void *param_value, size_t *param_value_size_ret),                                                           \
          (kernel, device, param_name, param_value_size, param_value, param_value_size_ret))                           \
    ENTRY(clWaitForEvents, (cl_uint num_events, const cl_event *event_list), (num_events, event_list))                 \
    ENTRY(clGetEventInfo,                                                                                              \
          (cl_event event, cl_event_info param_name, size_t param_value_size, void *param_value,                       \
           size_t *param_value_size_ret),                                                                              \
          (event, param_name, param_value_size, param_value, param_value_size_ret))                                    \
    ENTRY(clRetainEvent, (cl_event event), (event))                                                                    \
    ENTRY(clReleaseEvent, (cl_event event), (event))                                                                   \
    ENTRY(clGetEventProfilingInfo,                                                                                     \
          (cl_event event, cl_profiling_info param_name, size_t param_value_size, void *param_value,                   \
           size_t *param_value_size_ret),                                                                              \
          (event, param_name, param_value_size, param_value, param_value_size_ret))                                    \
    ENTRY(clFlush, (cl_command_queue command_queue), (command_queue))                                                  \
    ENTRY(clFinish, (cl_command_queue command_queue), (command_queue))                                                 \
    ENTRY(clEnqueueReadBuffer,                                                                                         \
          (cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, size_t offset, size_t size,           \
           void *ptr, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),              \
          (command_queue, buffer, blocking_read, offset, size, ptr, num_events_in_wait_list, event_wait_list, event))  \
    ENTRY(clEnqueueWriteBuffer,                                                                                        \
          (cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, size_t offset, size_t size,          \
           const void *ptr, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),        \
          (command_queue, buffer, blocking_write, offset, size, ptr, num_events_in_wait_list, event_wait_list, event)) \
    ENTRY(clEnqueueCopyBuffer,                                                                                         \
          (cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, size_t src_offset, size_t dst_offset, \
           size_t size, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),            \
          (command_queue, src_buffer, dst_buffer, src_offset, dst_offset, size, num_events_in_wait_list,               \
           event_wait_list, event))                                                                                    \
    ENTRY(clEnqueueReadImage,                                                                                          \
          (cl_command_queue command_queue, cl_mem image, cl_bool blocking_read, const size_t *origin,                  \
           const size_t *region, size_t row_pitch, size_t slice_pitch, void *ptr, cl_uint num_events_in_wait_list,     \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, image, blocking_read, origin, region, row_pitch, slice_pitch, ptr, num_events_in_wait_list,  \
           event_wait_list, event))                                                                                    \
    ENTRY(clEnqueueWriteImage,                                                                                         \
          (cl_command_queue command_queue, cl_mem image, cl_bool blocking_write, const size_t *origin,                 \
           const size_t *region, size_t input_row_pitch, size_t input_slice_pitch, const void *ptr,                    \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),                         \
          (command_queue, image, blocking_write, origin, region, input_row_pitch, input_slice_pitch, ptr,              \
           num_events_in_wait_list, event_wait_list, event))                                                           \
    ENTRY(clEnqueueCopyImage,                                                                                          \
          (cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image, const size_t *src_origin,               \
           const size_t *dst_origin, const size_t *region, cl_uint num_events_in_wait_list,                            \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, src_image, dst_image, src_origin, dst_origin, region, num_events_in_wait_list,               \
           event_wait_list, event))                                                                                    \
    ENTRY(clEnqueueCopyImageToBuffer,                                                                                  \
          (cl_command_queue command_queue, cl_mem src_image, cl_mem dst_buffer, const size_t *src_origin,              \
           const size_t *region, size_t dst_offset, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,  \
           cl_event *event),                                                                                           \
          (command_queue, src_image, dst_buffer, src_origin, region, dst_offset, num_events_in_wait_list,              \
           event_wait_list, event))                                                                                    \
    ENTRY(clEnqueueCopyBufferToImage,                                                                                  \
          (cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_image, size_t src_offset,                     \
           const size_t *dst_origin, const size_t *region, cl_uint num_events_in_wait_list,                            \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, src_buffer, dst_image, src_offset, dst_origin, region, num_events_in_wait_list,              \
           event_wait_list, event))                                                                                    \
    ENTRY(clEnqueueMapBuffer,                                                                                          \
          (cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map, cl_map_flags map_flags, size_t offset, \
           size_t size, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event,             \
           cl_int *errcode_ret),                                                                                       \
          (command_queue, buffer, blocking_map, map_flags, offset, size, num_events_in_wait_list, event_wait_list,     \
           event, errcode_ret))                                                                                        \
    ENTRY(clEnqueueMapImage,                                                                                           \
          (cl_command_queue command_queue, cl_mem image, cl_bool blocking_map, cl_map_flags map_flags,                 \
           const size_t *origin, const size_t *region, size_t *image_row_pitch, size_t *image_slice_pitch,             \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event, cl_int *errcode_ret),    \
          (command_queue, image, blocking_map, map_flags, origin, region, image_row_pitch, image_slice_pitch,          \
           num_events_in_wait_list, event_wait_list, event, errcode_ret))                                              \
    ENTRY(clEnqueueUnmapMemObject,                                                                                     \
          (cl_command_queue command_queue, cl_mem memobj, void *mapped_ptr, cl_uint num_events_in_wait_list,           \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, memobj, mapped_ptr, num_events_in_wait_list, event_wait_list, event))                        \
    ENTRY(clEnqueueNDRangeKernel,                                                                                      \
          (cl_command_queue command_queue, cl_kernel kernel, cl_uint work_dim, const size_t *global_work_offset,       \
           const size_t *global_work_size, const size_t *local_work_size, cl_uint num_events_in_wait_list,             \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, kernel, work_dim, global_work_offset, global_work_size, local_work_size,                     \
           num_events_in_wait_list, event_wait_list, event))                                                           \
    ENTRY(clEnqueueNativeKernel,                                                                                       \
          (cl_command_queue command_queue, void(CL_CALLBACK * user_func)(void *), void *args, size_t cb_args,          \
           cl_uint num_mem_objects, const cl_mem *mem_list, const void **args_mem_loc,                                 \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),                         \
          (command_queue, user_func, args, cb_args, num_mem_objects, mem_list, args_mem_loc, num_events_in_wait_list,  \
           event_wait_list, event))                                                                                    \
    ENTRY(clSetCommandQueueProperty,                                                                                   \
          (cl_command_queue command_queue, cl_command_queue_properties properties, cl_bool enable,                     \
           cl_command_queue_properties * old_properties),                                                              \
          (command_queue, properties, enable, old_properties))                                                         \
    ENTRY(clCreateImage2D,                                                                                             \
          (cl_context context, cl_mem_flags flags, const cl_image_format *image_format, size_t image_width,            \
           size_t image_height, size_t image_row_pitch, void *host_ptr, cl_int *errcode_ret),                          \
          (context, flags, image_format, image_width, image_height, image_row_pitch, host_ptr, errcode_ret))           \
    ENTRY(clCreateImage3D,                                                                                             \
          (cl_context context, cl_mem_flags flags, const cl_image_format *image_format, size_t image_width,            \
           size_t image_height, size_t image_depth, size_t image_row_pitch, size_t image_slice_pitch, void *host_ptr,  \
           cl_int *errcode_ret),                                                                                       \
          (context, flags, image_format, image_width, image_height, image_depth, image_row_pitch, image_slice_pitch,   \
           host_ptr, errcode_ret))                                                                                     \
    ENTRY(clEnqueueMarker, (cl_command_queue command_queue, cl_event * event), (command_queue, event))                 \
    ENTRY(clEnqueueWaitForEvents, (cl_command_queue command_queue, cl_uint num_events, const cl_event *event_list),    \
          (command_queue, num_events, event_list))                                                                     \
    ENTRY(clEnqueueBarrier, (cl_command_queue command_queue), (command_queue))                                         \
    ENTRY(clUnloadCompiler, (), ())                                                                                    \
    ENTRY(clGetExtensionFunctionAddress, (const char *func_name), (func_name))                                         \
    ENTRY(clCreateCommandQueue,                                                                                        \
          (cl_context context, cl_device_id device, cl_command_queue_properties properties, cl_int * errcode_ret),     \
          (context, device, properties, errcode_ret))                                                                  \
    ENTRY(clCreateSampler,                                                                                             \
          (cl_context context, cl_bool normalized_coords, cl_addressing_mode addressing_mode,                          \
           cl_filter_mode filter_mode, cl_int * errcode_ret),                                                          \
          (context, normalized_coords, addressing_mode, filter_mode, errcode_ret))                                     \
    ENTRY(clEnqueueTask,                                                                                               \
          (cl_command_queue command_queue, cl_kernel kernel, cl_uint num_events_in_wait_list,                          \
           const cl_event *event_wait_list, cl_event *event),                                                          \
          (command_queue, kernel, num_events_in_wait_list, event_wait_list, event))

// OPENCL_1.1
#define ZEL_MAKER_ENTRIES_1_1(ENTRY)                                                                              \
    ENTRY(clCreateSubBuffer,                                                                                      \
          (cl_mem buffer, cl_mem_flags flags, cl_buffer_create_type buffer_create_type,                           \
           const void *buffer_create_info, cl_int *errcode_ret),                                                  \
          (buffer, flags, buffer_create_type, buffer_create_info, errcode_ret))                                   \
    ENTRY(clSetMemObjectDestructorCallback,                                                                       \
          (cl_mem memobj, void(CL_CALLBACK * pfn_notify)(cl_mem memobj, void *user_data), void *user_data),       \
          (memobj, pfn_notify, user_data))                                                                        \
    ENTRY(clCreateUserEvent, (cl_context context, cl_int * errcode_ret), (context, errcode_ret))                  \
    ENTRY(clSetUserEventStatus, (cl_event event, cl_int execution_status), (event, execution_status))             \
    ENTRY(clSetEventCallback,                                                                                     \
          (cl_event event, cl_int command_exec_callback_type,                                                     \
           void(CL_CALLBACK * pfn_notify)(cl_event event, cl_int event_command_status, void *user_data),          \
           void *user_data),                                                                                      \
          (event, command_exec_callback_type, pfn_notify, user_data))                                             \
    ENTRY(clEnqueueReadBufferRect,                                                                                \
          (cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, const size_t *buffer_origin,     \
           const size_t *host_origin, const size_t *region, size_t buffer_row_pitch, size_t buffer_slice_pitch,   \
           size_t host_row_pitch, size_t host_slice_pitch, void *ptr, cl_uint num_events_in_wait_list,            \
           const cl_event *event_wait_list, cl_event *event),                                                     \
          (command_queue, buffer, blocking_read, buffer_origin, host_origin, region, buffer_row_pitch,            \
           buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr, num_events_in_wait_list, event_wait_list,   \
           event))                                                                                                \
    ENTRY(clEnqueueWriteBufferRect,                                                                               \
          (cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, const size_t *buffer_origin,    \
           const size_t *host_origin, const size_t *region, size_t buffer_row_pitch, size_t buffer_slice_pitch,   \
           size_t host_row_pitch, size_t host_slice_pitch, const void *ptr, cl_uint num_events_in_wait_list,      \
           const cl_event *event_wait_list, cl_event *event),                                                     \
          (command_queue, buffer, blocking_write, buffer_origin, host_origin, region, buffer_row_pitch,           \
           buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr, num_events_in_wait_list, event_wait_list,   \
           event))                                                                                                \
    ENTRY(clEnqueueCopyBufferRect,                                                                                \
          (cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t *src_origin,        \
           const size_t *dst_origin, const size_t *region, size_t src_row_pitch, size_t src_slice_pitch,          \
           size_t dst_row_pitch, size_t dst_slice_pitch, cl_uint num_events_in_wait_list,                         \
           const cl_event *event_wait_list, cl_event *event),                                                     \
          (command_queue, src_buffer, dst_buffer, src_origin, dst_origin, region, src_row_pitch, src_slice_pitch, \
           dst_row_pitch, dst_slice_pitch, num_events_in_wait_list, event_wait_list, event))

// OPENCL_1.2
#define ZEL_MAKER_ENTRIES_1_2(ENTRY)                                                                                   \
    ENTRY(clCreateSubDevices,                                                                                          \
          (cl_device_id in_device, const cl_device_partition_property *properties, cl_uint num_devices,                \
           cl_device_id *out_devices, cl_uint *num_devices_ret),                                                       \
          (in_device, properties, num_devices, out_devices, num_devices_ret))                                          \
    ENTRY(clRetainDevice, (cl_device_id device), (device))                                                             \
    ENTRY(clReleaseDevice, (cl_device_id device), (device))                                                            \
    ENTRY(clCreateImage,                                                                                               \
          (cl_context context, cl_mem_flags flags, const cl_image_format *image_format,                                \
           const cl_image_desc *image_desc, void *host_ptr, cl_int *errcode_ret),                                      \
          (context, flags, image_format, image_desc, host_ptr, errcode_ret))                                           \
    ENTRY(clCreateProgramWithBuiltInKernels,                                                                           \
          (cl_context context, cl_uint num_devices, const cl_device_id *device_list, const char *kernel_names,         \
           cl_int *errcode_ret),                                                                                       \
          (context, num_devices, device_list, kernel_names, errcode_ret))                                              \
    ENTRY(clCompileProgram,                                                                                            \
          (cl_program program, cl_uint num_devices, const cl_device_id *device_list, const char *options,              \
           cl_uint num_input_headers, const cl_program *input_headers, const char **header_include_names,              \
           void(CL_CALLBACK * pfn_notify)(cl_program program, void *user_data), void *user_data),                      \
          (program, num_devices, device_list, options, num_input_headers, input_headers, header_include_names,         \
           pfn_notify, user_data))                                                                                     \
    ENTRY(clLinkProgram,                                                                                               \
          (cl_context context, cl_uint num_devices, const cl_device_id *device_list, const char *options,              \
           cl_uint num_input_programs, const cl_program *input_programs,                                               \
           void(CL_CALLBACK * pfn_notify)(cl_program program, void *user_data), void *user_data, cl_int *errcode_ret), \
          (context, num_devices, device_list, options, num_input_programs, input_programs, pfn_notify, user_data,      \
           errcode_ret))                                                                                               \
    ENTRY(clUnloadPlatformCompiler, (cl_platform_id platform), (platform))                                             \
    ENTRY(clGetKernelArgInfo,                                                                                          \
          (cl_kernel kernel, cl_uint arg_indx, cl_kernel_arg_info param_name, size_t param_value_size,                 \
           void *param_value, size_t *param_value_size_ret),                                                           \
          (kernel, arg_indx, param_name, param_value_size, param_value, param_value_size_ret))                         \
    ENTRY(clEnqueueFillBuffer,                                                                                         \
          (cl_command_queue command_queue, cl_mem buffer, const void *pattern, size_t pattern_size, size_t offset,     \
           size_t size, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),            \
          (command_queue, buffer, pattern, pattern_size, offset, size, num_events_in_wait_list, event_wait_list,       \
           event))                                                                                                     \
    ENTRY(clEnqueueFillImage,                                                                                          \
          (cl_command_queue command_queue, cl_mem image, const void *fill_color, const size_t *origin,                 \
           const size_t *region, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),   \
          (command_queue, image, fill_color, origin, region, num_events_in_wait_list, event_wait_list, event))         \
    ENTRY(clEnqueueMigrateMemObjects,                                                                                  \
          (cl_command_queue command_queue, cl_uint num_mem_objects, const cl_mem *mem_objects,                         \
           cl_mem_migration_flags flags, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,             \
           cl_event *event),                                                                                           \
          (command_queue, num_mem_objects, mem_objects, flags, num_events_in_wait_list, event_wait_list, event))       \
    ENTRY(clEnqueueMarkerWithWaitList,                                                                                 \
          (cl_command_queue command_queue, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,           \
           cl_event *event),                                                                                           \
          (command_queue, num_events_in_wait_list, event_wait_list, event))                                            \
    ENTRY(clEnqueueBarrierWithWaitList,                                                                                \
          (cl_command_queue command_queue, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,           \
           cl_event *event),                                                                                           \
          (command_queue, num_events_in_wait_list, event_wait_list, event))                                            \
    ENTRY(clGetExtensionFunctionAddressForPlatform, (cl_platform_id platform, const char *func_name),                  \
          (platform, func_name))

// OPENCL_2.0
#define ZEL_MAKER_ENTRIES_2_0(ENTRY)                                                                                 \
    ENTRY(clCreateCommandQueueWithProperties,                                                                        \
          (cl_context context, cl_device_id device, const cl_queue_properties *properties, cl_int *errcode_ret),     \
          (context, device, properties, errcode_ret))                                                                \
    ENTRY(clCreatePipe,                                                                                              \
          (cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size, cl_uint pipe_max_packets,               \
           const cl_pipe_properties *properties, cl_int *errcode_ret),                                               \
          (context, flags, pipe_packet_size, pipe_max_packets, properties, errcode_ret))                             \
    ENTRY(clGetPipeInfo,                                                                                             \
          (cl_mem pipe, cl_pipe_info param_name, size_t param_value_size, void *param_value,                         \
           size_t *param_value_size_ret),                                                                            \
          (pipe, param_name, param_value_size, param_value, param_value_size_ret))                                   \
    ENTRY(clSVMAlloc, (cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment),                  \
          (context, flags, size, alignment))                                                                         \
    ENTRY(clSVMFree, (cl_context context, void *svm_pointer), (context, svm_pointer))                                \
    ENTRY(clCreateSamplerWithProperties,                                                                             \
          (cl_context context, const cl_sampler_properties *sampler_properties, cl_int *errcode_ret),                \
          (context, sampler_properties, errcode_ret))                                                                \
    ENTRY(clSetKernelArgSVMPointer, (cl_kernel kernel, cl_uint arg_index, const void *arg_value),                    \
          (kernel, arg_index, arg_value))                                                                            \
    ENTRY(clSetKernelExecInfo,                                                                                       \
          (cl_kernel kernel, cl_kernel_exec_info param_name, size_t param_value_size, const void *param_value),      \
          (kernel, param_name, param_value_size, param_value))                                                       \
    ENTRY(clEnqueueSVMFree,                                                                                          \
          (cl_command_queue command_queue, cl_uint num_svm_pointers, void *svm_pointers[],                           \
           void(CL_CALLBACK * pfn_free_func)(cl_command_queue queue, cl_uint num_svm_pointers, void *svm_pointers[], \
                                             void *user_data),                                                       \
           void *user_data, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),      \
          (command_queue, num_svm_pointers, svm_pointers, pfn_free_func, user_data, num_events_in_wait_list,         \
           event_wait_list, event))                                                                                  \
    ENTRY(clEnqueueSVMMemcpy,                                                                                        \
          (cl_command_queue command_queue, cl_bool blocking_copy, void *dst_ptr, const void *src_ptr, size_t size,   \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),                       \
          (command_queue, blocking_copy, dst_ptr, src_ptr, size, num_events_in_wait_list, event_wait_list, event))   \
    ENTRY(clEnqueueSVMMemFill,                                                                                       \
          (cl_command_queue command_queue, void *svm_ptr, const void *pattern, size_t pattern_size, size_t size,     \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),                       \
          (command_queue, svm_ptr, pattern, pattern_size, size, num_events_in_wait_list, event_wait_list, event))    \
    ENTRY(clEnqueueSVMMap,                                                                                           \
          (cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags, void *svm_ptr, size_t size,     \
           cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event),                       \
          (command_queue, blocking_map, flags, svm_ptr, size, num_events_in_wait_list, event_wait_list, event))      \
    ENTRY(clEnqueueSVMUnmap,                                                                                         \
          (cl_command_queue command_queue, void *svm_ptr, cl_uint num_events_in_wait_list,                           \
           const cl_event *event_wait_list, cl_event *event),                                                        \
          (command_queue, svm_ptr, num_events_in_wait_list, event_wait_list, event))

// OPENCL_2.1
#define ZEL_MAKER_ENTRIES_2_1(ENTRY)                                                                                 \
    ENTRY(clSetDefaultDeviceCommandQueue, (cl_context context, cl_device_id device, cl_command_queue command_queue), \
          (context, device, command_queue))                                                                          \
    ENTRY(clGetDeviceAndHostTimer, (cl_device_id device, cl_ulong * device_timestamp, cl_ulong * host_timestamp),    \
          (device, device_timestamp, host_timestamp))                                                                \
    ENTRY(clGetHostTimer, (cl_device_id device, cl_ulong * host_timestamp), (device, host_timestamp))                \
    ENTRY(clCreateProgramWithIL, (cl_context context, const void *il, size_t length, cl_int *errcode_ret),           \
          (context, il, length, errcode_ret))                                                                        \
    ENTRY(clCloneKernel, (cl_kernel source_kernel, cl_int * errcode_ret), (source_kernel, errcode_ret))              \
    ENTRY(clGetKernelSubGroupInfo,                                                                                   \
          (cl_kernel kernel, cl_device_id device, cl_kernel_sub_group_info param_name, size_t input_value_size,      \
           const void *input_value, size_t param_value_size, void *param_value, size_t *param_value_size_ret),       \
          (kernel, device, param_name, input_value_size, input_value, param_value_size, param_value,                 \
           param_value_size_ret))                                                                                    \
    ENTRY(clEnqueueSVMMigrateMem,                                                                                    \
          (cl_command_queue command_queue, cl_uint num_svm_pointers, const void **svm_pointers, const size_t *sizes, \
           cl_mem_migration_flags flags, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,           \
           cl_event *event),                                                                                         \
          (command_queue, num_svm_pointers, svm_pointers, sizes, flags, num_events_in_wait_list, event_wait_list,    \
           event))

// OPENCL_2.2
#define ZEL_MAKER_ENTRIES_2_2(ENTRY)                                                                                  \
    ENTRY(clSetProgramReleaseCallback,                                                                                \
          (cl_program program, void(CL_CALLBACK * pfn_notify)(cl_program program, void *user_data), void *user_data), \
          (program, pfn_notify, user_data))                                                                           \
    ENTRY(clSetProgramSpecializationConstant,                                                                         \
          (cl_program program, cl_uint spec_id, size_t spec_size, const void *spec_value),                            \
          (program, spec_id, spec_size, spec_value))

// OPENCL_3.0
#define ZEL_MAKER_ENTRIES_3_0(ENTRY)                                                                                   \
    ENTRY(clSetContextDestructorCallback,                                                                              \
          (cl_context context, void(CL_CALLBACK * pfn_notify)(cl_context context, void *user_data), void *user_data),  \
          (context, pfn_notify, user_data))                                                                            \
    ENTRY(clCreateBufferWithProperties,                                                                                \
          (cl_context context, const cl_mem_properties *properties, cl_mem_flags flags, size_t size, void *host_ptr,   \
           cl_int *errcode_ret),                                                                                       \
          (context, properties, flags, size, host_ptr, errcode_ret))                                                   \
    ENTRY(clCreateImageWithProperties,                                                                                 \
          (cl_context context, const cl_mem_properties *properties, cl_mem_flags flags,                                \
           const cl_image_format *image_format, const cl_image_desc *image_desc, void *host_ptr, cl_int *errcode_ret), \
          (context, properties, flags, image_format, image_desc, host_ptr, errcode_ret))

#define ZEL_MAKER_ENTRIES(ENTRY) \
    ZEL_MAKER_ENTRIES_1_0(ENTRY) \
    ZEL_MAKER_ENTRIES_1_1(ENTRY) \
    ZEL_MAKER_ENTRIES_1_2(ENTRY) \
    ZEL_MAKER_ENTRIES_2_0(ENTRY) \
    ZEL_MAKER_ENTRIES_2_1(ENTRY) \
    ZEL_MAKER_ENTRIES_2_2(ENTRY) \
    ZEL_MAKER_ENTRIES_3_0(ENTRY)
