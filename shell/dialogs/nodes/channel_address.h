// The address of a network channel, checked by the driver's plug-in before it is stored, since the
// runtime later makes an endpoint of it.
#pragma once

#include <QString>

class CDriver;

enum class ChannelAddressKind {
    BacnetIp, // a dotted IPv4 address with an optional fifth field: the local address index of Scan Tags
    XmlDa,    // an http or https address, or host[:port]
    Host,     // an IPv4 address or host name with an optional :port
};

ChannelAddressKind AddressKindOf(const CDriver& driver);
bool IsValidChannelAddress(ChannelAddressKind kind, const QString& strAddress);
// The string id of the message that explains the kind's form.
unsigned AddressMessageId(ChannelAddressKind kind);
