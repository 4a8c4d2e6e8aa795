// What the BACnet client driver sends and takes, apart from the driver so that its fuzz target builds
// without the runtime: the request in flight, the reading of an incoming NPDU against it, and the size
// of a ReadPropertyMultiple that a device's max APDU allows.
#pragma once

#include "bacnet_transport.h"
#include "bacnet_client_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The BACnet object type a tag of the register reads (RegisterID 0-8), or -1.
int BacnetObjectTypeOfRegister(int nRegisterID);
// What the driver knows of an object type it reads: its abbreviation in log lines, and whether its
// present value is binary (ENUMERATED 0 or 1) or multi-state (an Unsigned state). "?" for another type.
struct CBacnetObjectKind {
    int nType;
    const char* pszAbbreviation;
    bool bBinary;
    bool bMultiState;
};
const CBacnetObjectKind& BacnetObjectKind(int nType);
// The most objects whose present values one ReadPropertyMultiple answer of nMaxApdu octets carries
// whatever their values are (a REAL, an enumeration, an unsigned, or an error in its place).
std::size_t BacnetPointsPerRequest(int nObjectType, std::size_t nMaxApdu);
// How many of the objects, from the first on, one ReadPropertyMultiple answer of nMaxApdu octets carries
// (their present values, of any types): at least one when there are any.
std::size_t BacnetObjectsThatFit(std::span<const bacnet_client::PropertyRef> refs, std::size_t nMaxApdu);

// A confirmed request in flight: to whom, its invoke id and service, what it asks for.
struct CBacnetRequest {
    CBacnetMac station;
    std::uint8_t nInvokeId = 0;
    std::uint8_t nService = 0;
    std::vector<bacnet_client::PropertyRef> refs;
    std::int32_t nArrayIndex = -1;
};

// How an incoming NPDU stands to the request in flight.
enum class EBacnetInbound {
    Other,     // anything else: ignored
    Answer,    // the request's answer (acknowledgement, SimpleACK, Error, Reject or Abort)
    Segmented, // the station answers the request with a segmented acknowledgement (refused)
    IAm,       // an I-Am of a station on the local network
    Stray,     // what would be the request's answer, from another station (ignored, logged)
};
// Reads an inbound NPDU against the request (none while waiting for I-Am) into received. Pure; the
// driver's fuzz target runs every byte string through it.
EBacnetInbound ReadBacnetInbound(const CBacnetInbound& inbound, const CBacnetRequest* pRequest,
                                 bacnet_client::Received& received);
