/* The entry points and callbacks of the two BACnet client libraries that discovery loads from the
   program folder's Plugin/: Quillbrook (BACnet/IP, every name prefixed "IP_") and Marrowind (MS/TP,
   prefixed "MSTP_"). Both libraries export the same set; only InitSDK differs in its arguments.

   Every entry point returns a 32-bit integer, non-zero for success, except the name functions, which
   return a text owned by the library (never null). Callbacks run on the library's own thread; none runs
   after UninitSDK has returned. Texts are UTF-8. */
#ifndef BACNET_CLIENT_SDK_H
#define BACNET_CLIENT_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* I-Am: 1 the source network (0 local); 2 the address bytes; 3 their count; 4 segmentation; 5 vendor
   id; 6 0 (reserved); 7 the device instance; 8 its maximum APDU length; 9 a description text. */
typedef void (*BACnetIAmNotifyProc)(int network, const uint8_t* address, int addressLength, int segmentation,
                                    int vendorId, int reserved, uint32_t deviceInstance, int maxApdu,
                                    const char* text);
/* A property value: 1 the invoke id of the request; 2 device instance; 3 object type; 4 object
   instance; 5 property identifier; 6 array index (-1 none); 7 application tag of the value; 8 the
   value as text (character strings in double quotes, object identifiers as "(type-name, instance)"). */
typedef void (*BACnetReadPropertyNotifyExProc)(int invokeId, uint32_t deviceInstance, int objectType,
                                               uint32_t objectInstance, int propertyId, int arrayIndex,
                                               int applicationTag, const char* value);
/* The older form without array index and tag; kept for the entry-point set, not called by discovery. */
typedef void (*BACnetReadPropertyNotifyProc)(uint32_t deviceInstance, int objectType, uint32_t objectInstance,
                                             int propertyId, const char* value);
/* A message: 1 the library's message code; 2 level (0 information, 1 error); 3 the text. */
typedef void (*BACnetMessageNotifyProc)(int code, int level, const char* text);

/* BACnet/IP: the local IPv4 address to bind (null: any) and the reply timeout in milliseconds. */
typedef int (*BACnetIpInitSdkProc)(const char* localAddress, int timeoutMs);
/* MS/TP: port text "COM<n>:", baud rate, data bits, stop bits, parity, flow control, reply timeout in
   ms, the highest master address and the token wait in ms. */
typedef int (*BACnetMstpInitSdkProc)(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                                     int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs);
typedef int (*BACnetUninitSdkProc)(void);
typedef int (*BACnetEnableMessageNotifyProc)(BACnetMessageNotifyProc proc);
typedef int (*BACnetWhoIsProc)(int lowInstance, int highInstance);
typedef int (*BACnetEnableWhoIsNotifyProc)(BACnetIAmNotifyProc proc);
/* Array index -1 reads the whole property, 0 the array length. */
typedef int (*BACnetReadSinglePropertyProc)(uint32_t deviceInstance, uint16_t objectType,
                                            uint32_t objectInstance, uint16_t propertyId, int arrayIndex);
/* The list: decimal numbers separated by single blanks, in groups of object type, object instance and
   property identifier. */
typedef int (*BACnetReadMultiplePropertiesProc)(uint32_t deviceInstance, const char* list);
typedef int (*BACnetEnableReadPropertyNotifyProc)(BACnetReadPropertyNotifyProc proc);
typedef int (*BACnetEnableReadPropertyNotifyExProc)(BACnetReadPropertyNotifyExProc proc);
typedef int (*BACnetWritePropertyProc)(uint32_t deviceInstance, uint16_t objectType, uint32_t objectInstance,
                                       uint16_t propertyId, int arrayIndex, int priority, const char* value);
typedef const char* (*BACnetNameProc)(int number);
/* The number of a name: 1 and *number set, or 0 (and *number -1) for a name it does not know. */
typedef int (*BACnetIndexProc)(const char* name, int* number);

#ifdef __cplusplus
}
#endif

#endif
