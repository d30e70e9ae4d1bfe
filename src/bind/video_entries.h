// The 28 entry points of the maker's video library, listed once in table (and lookup) order.
//
// Each line is TRUTH(name, parameters, arguments) for an entry that returns a truth value (one
// byte, false when unavailable) or HANDLE(name, parameters, arguments) for one that returns a
// handle (0 when unavailable). Arguments of 64 bits are void * or an address, those of 32 bits
// std::uint32_t. The including file defines both macros.
#pragma once

#define ZEL_VIDEO_ENTRIES(TRUTH, HANDLE)                                                                             \
    TRUTH(LVDecodeGetDeviceInfo, (std::uint32_t * count, void *devices), (count, devices))                           \
    TRUTH(LVDecodeGetDeviceCap, (std::uint32_t device_id, std::uint32_t count, void *capabilities),                  \
          (device_id, count, capabilities))                                                                          \
    HANDLE(LVCreateLVDHandleFromOPHandle, (void *a0), (a0))                                                          \
    TRUTH(LVReleaseLVDHandle, (void *a0), (a0))                                                                      \
    TRUTH(LVAcquireObject, (void *a0, std::uint32_t a1, void *a2, std::uint32_t a3, void *a4, void *a5),             \
          (a0, a1, a2, a3, a4, a5))                                                                                  \
    TRUTH(LVReleaseObject, (void *a0, std::uint32_t a1, void *a2, std::uint32_t a3, void *a4, void *a5),             \
          (a0, a1, a2, a3, a4, a5))                                                                                  \
    HANDLE(LVDecodeCreateSession,                                                                                    \
           (void *a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t a4, std::uint32_t a5),     \
           (a0, a1, a2, a3, a4, a5))                                                                                 \
    TRUTH(LVDecodePicture,                                                                                           \
          (void *a0, void *a1, void *a2, std::uint32_t a3, void *a4, std::uint32_t a5, void *a6, std::uint32_t a7,   \
           void *a8, std::uint32_t a9, void *a10, void *a11, std::uint32_t a12),                                     \
          (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12))                                                   \
    TRUTH(LVDecodeDestroySession, (void *a0), (a0))                                                                  \
    HANDLE(fnLVEncode, (), ())                                                                                       \
    TRUTH(LVEncodeGetDeviceInfo, (std::uint32_t * count, void *devices), (count, devices))                           \
    TRUTH(LVEncodeGetDeviceCap, (void *context, std::uint32_t device_id, std::uint32_t a2, void *a3, void *request), \
          (context, device_id, a2, a3, request))                                                                     \
    HANDLE(LVCreateLVEHandleFromOPHandle, (void *a0), (a0))                                                          \
    TRUTH(LVReleaseLVEHandle, (void *a0), (a0))                                                                      \
    TRUTH(LVEncodeAcquireObject, (void *a0, std::uint32_t a1, void *a2, std::uint32_t a3, void *a4, void *a5),       \
          (a0, a1, a2, a3, a4, a5))                                                                                  \
    TRUTH(LVEncodeReleaseObject, (void *a0, std::uint32_t a1, void *a2, std::uint32_t a3, void *a4, void *a5),       \
          (a0, a1, a2, a3, a4, a5))                                                                                  \
    HANDLE(LVCreateLVEEventFromOPEventHandle, (void *a0), (a0))                                                      \
    TRUTH(LVEncodeReleaseLVEEventHandle, (void *a0), (a0))                                                           \
    HANDLE(LVEncodeCreateSession,                                                                                    \
           (void *a0, std::uint32_t a1, std::uint32_t a2, void *a3, std::uint32_t a4, std::uint32_t a5,              \
            std::uint32_t a6, std::uint32_t a7),                                                                     \
           (a0, a1, a2, a3, a4, a5, a6, a7))                                                                         \
    TRUTH(LVEncodeDestroySession, (void *a0), (a0))                                                                  \
    TRUTH(LVEncodeGetPictureControlConfig, (void *a0, void *a1), (a0, a1))                                           \
    TRUTH(LVEncodeGetRateControlConfig, (void *a0, void *a1), (a0, a1))                                              \
    TRUTH(LVEncodeGetMotionEstimationConfig, (void *a0, void *a1), (a0, a1))                                         \
    TRUTH(LVEncodeGetRDOControlConfig, (void *a0, void *a1), (a0, a1))                                               \
    TRUTH(LVEncodeSendConfig, (void *a0, std::uint32_t a1, void *a2), (a0, a1, a2))                                  \
    TRUTH(LVEncodeTask,                                                                                              \
          (void *a0, std::uint32_t a1, void *a2, void *a3, void *a4, std::uint32_t a5, void *a6, void *a7),          \
          (a0, a1, a2, a3, a4, a5, a6, a7))                                                                          \
    TRUTH(LVEncodeQueryTaskDescription, (void *a0, std::uint32_t a1, void *a2, void *a3), (a0, a1, a2, a3))          \
    TRUTH(LVEncodeReleaseTask, (void *a0, std::uint32_t a1), (a0, a1))
