/* Tessovane: BACnet/IP server library. The public C interface of libtessovane.so. */
#ifndef TESSOVANE_H
#define TESSOVANE_H

#include <stdint.h>

#if defined(TESSOVANE_BUILD)
#define TESSOVANE_API __attribute__((visibility("default")))
#else
#define TESSOVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Object-type codes of the interface; only the low 16 bits of a type argument are read.
   6, 7 and 8 are aliases of 13, 14 and 19. */
enum ServerObjectType {
    OBJECT_ANALOG_INPUT = 0,
    OBJECT_ANALOG_OUTPUT = 1,
    OBJECT_ANALOG_VALUE = 2,
    OBJECT_BINARY_INPUT = 3,
    OBJECT_BINARY_OUTPUT = 4,
    OBJECT_BINARY_VALUE = 5,
    OBJECT_MULTI_STATE_INPUT = 13,
    OBJECT_MULTI_STATE_OUTPUT = 14,
    OBJECT_MULTI_STATE_VALUE = 19,
    OBJECT_TREND_LOG = 20
};

/* The host's value for a slot: 0 = free. Pointer-sized, so a host can store an address in it. */
typedef uintptr_t TagHandle;

/* 32-bit present value: float bits (analog), 0/1 (binary), state number (multi-state). */
typedef int32_t ValueCell;

typedef void (*BACnetWriteNotifyProc)(int objectType, int instance, int value);
typedef void (*MessageNotifyProc)(int level, const char *text);
typedef int (*TimeSyncNotifyProc)(int year, int month, int day, int weekday, int hour, int minute,
                                  int second, int hundredths);

TESSOVANE_API int IP_EnableBACnetWriteNotify(BACnetWriteNotifyProc proc);
TESSOVANE_API int IP_EnableMessageNotify(MessageNotifyProc proc);
TESSOVANE_API int IP_EnableTimeSyncNotify(TimeSyncNotifyProc proc);

TESSOVANE_API int IP_SetObjectSize(int objectType, int count);
TESSOVANE_API TagHandle IP_GetTagHandle(int objectType, int instance);
TESSOVANE_API int IP_SetTagHandle(int objectType, int instance, TagHandle handle);

#ifdef __cplusplus
}
#endif

#endif
