// Discovery of the video decode and encode engines that join the shared context.
#pragma once

#include <CL/cl.h>

#include <cstdint>

namespace zel {

// Id of the first decode device that can decode (a capability record holding 2 then 1), or 0
// when there is none, the video library is missing or a query fails. Writes no message.
std::uint32_t find_decode_engine_id();

// Id of the first encode device when its capability query over `probe` succeeds, or 0.
// Only the first encode device is ever queried. Writes no message.
std::uint32_t find_encode_engine_id(cl_context probe);

}  // namespace zel
