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

/* Object-type codes of the interface. Only the low 16 bits of a type argument are read, so a caller
   may leave the upper bits undefined; 6, 7 and 8 are aliases of 13, 14 and 19. Callbacks always carry
   the BACnet numbers, with 8 standing for the device. */
enum ServerObjectType {
    OBJECT_ANALOG_INPUT = 0,
    OBJECT_ANALOG_OUTPUT = 1,
    OBJECT_ANALOG_VALUE = 2,
    OBJECT_BINARY_INPUT = 3,
    OBJECT_BINARY_OUTPUT = 4,
    OBJECT_BINARY_VALUE = 5,
    OBJECT_MULTI_STATE_INPUT_ALIAS = 6,
    OBJECT_MULTI_STATE_OUTPUT_ALIAS = 7,
    OBJECT_MULTI_STATE_VALUE_ALIAS = 8,
    OBJECT_DEVICE = 8, /* in notifications only */
    OBJECT_MULTI_STATE_INPUT = 13,
    OBJECT_MULTI_STATE_OUTPUT = 14,
    OBJECT_MULTI_STATE_VALUE = 19,
    OBJECT_TREND_LOG = 20
};

/* The host's value for a slot: 0 = free, anything else binds the slot. The library only stores it and
   compares it with 0. Pointer-sized, so that a host can store the address of its own tag object. */
typedef uintptr_t TagHandle;

/* 32-bit present value: the bits of a float (analog), 0 or 1 (binary), the state number (multi-state). */
typedef int32_t ValueCell;

/* A small tagged value with the type codes and meanings of the OLE Automation VARIANT, for the Ex
   functions and BACnetWriteNotifyExProc. It never owns memory: there is no string or array form. */
typedef uint16_t VARTYPE;
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23
};
typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct tagVARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int8_t cVal;          /* VT_I1 */
        uint8_t bVal;         /* VT_UI1 */
        int16_t iVal;         /* VT_I2 */
        uint16_t uiVal;       /* VT_UI2 */
        int32_t lVal;         /* VT_I4 */
        uint32_t ulVal;       /* VT_UI4 */
        int32_t intVal;       /* VT_INT */
        uint32_t uintVal;     /* VT_UINT */
        int64_t llVal;        /* VT_I8 */
        uint64_t ullVal;      /* VT_UI8 */
        float fltVal;         /* VT_R4 */
        double dblVal;        /* VT_R8 */
        VARIANT_BOOL boolVal; /* VT_BOOL */
    };
} VARIANT;

/* Callbacks, all called on the library's worker thread except the device-instance notification of a
   server start, which runs on the thread that starts the server. The library holds none of its locks
   while it calls one: a write callback runs after the value is stored and before the reply goes out, and
   it may call every IP_ function except IP_StartBACnetServer and IP_StopBACnetServer (which return 0
   there), and may wait for other host threads that call the library. While a callback runs, the server
   answers nothing else, so a callback that waits long holds back every client. */
typedef void (*BACnetWriteNotifyProc)(int objectType, int instance, int value);
typedef void (*BACnetWriteNotifyExProc)(int objectType, int instance, VARIANT* value);
typedef void (*MessageNotifyProc)(int level, const char* text);
typedef int (*TimeSyncNotifyProc)(int year, int month, int day, int weekday, int hour, int minute, int second,
                                  int hundredths);

/* Register a callback, replacing the previous one; null switches it off. 1 for a callback, 0 for null. */
TESSOVANE_API int IP_EnableBACnetWriteNotify(BACnetWriteNotifyProc proc);
TESSOVANE_API int IP_EnableBACnetWriteNotifyEx(BACnetWriteNotifyExProc proc);
TESSOVANE_API int IP_EnableMessageNotify(MessageNotifyProc proc);
TESSOVANE_API int IP_EnableTimeSyncNotify(TimeSyncNotifyProc proc);

/* Recreate the table of one object type with count default records (every binding and text is lost).
   1 when done or for an unknown type; 0 when count is negative or above 65535 (the table is unchanged). */
TESSOVANE_API int IP_SetObjectSize(int objectType, int count);
/* The tag handle of a slot; 0 for a free slot, a slot outside the table and an unknown type. */
TESSOVANE_API TagHandle IP_GetTagHandle(int objectType, int instance);
/* Bind (nonzero handle) or free (0) a slot. Always 1; outside the table or for an unknown type nothing
   changes. */
TESSOVANE_API int IP_SetTagHandle(int objectType, int instance, TagHandle handle);

/* The present value of an object as a ValueCell; setting an unknown type or an instance outside the table
   changes nothing, reading one gives 0 (analog types read 0.0 outside their table). */
TESSOVANE_API int IP_SetBACnetValue(int objectType, int instance, ValueCell value);
TESSOVANE_API ValueCell IP_GetBACnetValue(int objectType, int instance);
/* Name and description of an object (trend logs included); an empty text brings the generated default
   back, a null text changes nothing. Always 1. */
TESSOVANE_API int IP_SetObjectName(int objectType, int instance, const char* text);
TESSOVANE_API int IP_SetObjectDescription(int objectType, int instance, const char* text);
/* The BACnet engineering units of an analog object (types 0, 1, 2; the low 16 bits). Always 1. */
TESSOVANE_API int IP_SetObjectUnit(int objectType, int instance, int units);
/* The device's object name from the next server start (at most 32 octets; a longer name is cut).
   1, or 0 for a null name. */
TESSOVANE_API int IP_SetDeviceName(const char* name);
/* The character set of every character string the server builds from host text: 0 (default) sends the
   octets as given, 4 converts UTF-8 host text to UCS-2, any other code sends the octets with that code. */
TESSOVANE_API int IP_SetCharacterStringEncoding(int encoding);
/* Starts the BACnet/IP server with the device instance (above 4194303: the old instance stays) on the UDP
   port (0: 47808), stopping a running one first. 1, or 0 when the server thread cannot be created or when
   called from inside a callback. The outcome of opening the port is told through MessageNotifyProc. */
TESSOVANE_API int IP_StartBACnetServer(int deviceInstance, int port);
/* Stops the server and closes its port; 1 (also without a running server), 0 from inside a callback. */
TESSOVANE_API int IP_StopBACnetServer(void);

/* The present value as a VARIANT: analog VT_R4, binary VT_BOOL (nonzero is active), multi-state VT_UI4;
   another tag is converted first, and a value that does not convert is not stored. Always 1. */
TESSOVANE_API int IP_SetBACnetValueEx(int objectType, int instance, VARIANT value);
/* Overwrites *value with VT_R4 (analog), VT_UI1 0 or 1 (binary), VT_UI4 (multi-state) or VT_EMPTY (any
   other type). 1, or 0 for a null pointer. */
TESSOVANE_API int IP_GetBACnetValueEx(int objectType, int instance, VARIANT* value);
/* Out-of-service of an object (trend logs included when setting). Reading gives 1 for an unknown type and
   trend logs, 0 outside an I/O table, 1 outside the binary-output table. */
TESSOVANE_API int IP_SetOutOfService(int objectType, int instance, int flag);
TESSOVANE_API int IP_GetOutOfService(int objectType, int instance);
/* Does nothing; 1. */
TESSOVANE_API int IP_ResetBACnetValue(void);
/* The texts of the active and inactive state of a binary object (types 3, 4, 5). 1, or 0 for another
   type, an instance outside the table or a null text. */
TESSOVANE_API int IP_SetBinaryActiveText(int objectType, int instance, const char* text);
TESSOVANE_API int IP_SetBinaryInactiveText(int objectType, int instance, const char* text);
/* The number of states of a multi-state object (0 counts as 1); new states get empty texts. The present
   value is left as it is, also when it is above the new count (the host sets a new one if it wants).
   1, or 0 for another type or outside the table. */
TESSOVANE_API int IP_SetMultistateMaxStates(int objectType, int instance, unsigned int states);
/* The text of state 1 .. number of states of a multi-state object. 1, or 0 for another type, an instance
   outside the table, a state outside or a null text. */
TESSOVANE_API int IP_SetMultiStateText(int objectType, int instance, int state, const char* text);
/* Set up trend log `index`: its log interval in seconds (nonzero makes it an object at the next server
   start; a negative interval counts as 0) and the object whose present value it logs (type in the low 16
   bits, instance). 1, or 0 when the index is outside the trend-log table or the interval is above
   42949672 s (what log-interval can report in hundredths of a second); then nothing changes. */
TESSOVANE_API int IP_SetTrendLog(int index, int logInterval, int objectType, int instance);

#ifdef __cplusplus
}
#endif

#endif
