/*
 * Picks the address form from a driver's plug-in name, tests text against that form and names the
 * message that explains it. The tests look at the text alone and never resolve or contact a host.
 * They build on one another, from a plain number through IPv4 address and host name to host with
 * port and web address.
 */
#include "channel_address.h"

#include "node.h"
#include "string_table.h"

#include <QStringList>
#include <QUrl>

namespace {

// A decimal number of at most nDigits digits, without sign or blanks, not above nMaximum.
bool IsNumber(const QString& strText, int nDigits, int nMaximum) {
    // The length limit also keeps toInt from overflowing, which would give 0 and pass the maximum.
    // Leading zeros are accepted within the limit.
    if (strText.isEmpty() || strText.size() > nDigits)
        return false;
    for (QChar c : strText)
        if (c < u'0' || c > u'9')
            return false;
    return strText.toInt() <= nMaximum;
}

bool IsIPv4(const QString& strText) {
    // split keeps empty parts, so two dots in a row give an empty part, which IsNumber refuses.
    const QStringList parts = strText.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts)
        if (!IsNumber(part, 3, 255))
            return false;
    return true;
}

// A host name of labels made of letters, digits and hyphens (no hyphen at either end of a label).
bool IsHostName(const QString& strText) {
    // 253 characters for a name and 63 for a label are the limits of DNS.
    if (strText.isEmpty() || strText.size() > 253)
        return false;
    const QStringList labels = strText.split(u'.');
    // Stays true only if every label is all digits. Four numbers with a 300 among them pass the
    // label tests but are then refused as an IPv4 address, while one letter or hyphen anywhere
    // makes the text a name.
    bool bAllNumeric = true;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (QChar c : label) {
            const bool bDigit = c >= u'0' && c <= u'9';
            if (!bDigit && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z') && c != u'-')
                return false;
            bAllNumeric = bAllNumeric && bDigit;
        }
    }
    // Numbers alone are an IPv4 address or nothing.
    return !bAllNumeric || IsIPv4(strText);
}

bool IsHostWithPort(const QString& strText) {
    const qsizetype nColon = strText.indexOf(u':');
    if (nColon < 0)
        return IsHostName(strText);
    // Cut at the first colon, so a second one lands in the port and fails the digit test; IPv6
    // addresses are therefore refused, and so is a colon with nothing after it.
    const QString strPort = strText.mid(nColon + 1);
    return IsHostName(strText.left(nColon)) && IsNumber(strPort, 5, 65535) && strPort.toInt() > 0;
}

bool IsWebAddress(const QString& strText) {
    const QUrl url(strText, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (!IsHostName(url.host()) || strText.contains(u' '))
        return false;
    // QUrl gives -1 when the address names no port. Port 0 is refused, as in IsHostWithPort.
    return url.port() == -1 || url.port() > 0;
}

} // namespace

ChannelAddressKind AddressKindOf(const CDriver& driver) {
    if (driver.m_strPluginName.contains(QLatin1String("OPC XML-DA Client")))
        return ChannelAddressKind::XmlDa;
    if (driver.m_strPluginName.contains(QLatin1String("BACnet")))
        return ChannelAddressKind::BacnetIp;
    return ChannelAddressKind::Host;
}

bool IsValidChannelAddress(ChannelAddressKind kind, const QString& strAddress) {
    switch (kind) {
    case ChannelAddressKind::BacnetIp: {
        const QStringList parts = strAddress.split(u'.');
        // Five fields are an IPv4 address plus an index from 0 to 255; any other count has to pass
        // as a plain IPv4 address.
        if (parts.size() == 5)
            return IsIPv4(parts.mid(0, 4).join(u'.')) && IsNumber(parts[4], 3, 255);
        return IsIPv4(strAddress);
    }
    case ChannelAddressKind::XmlDa:
        if (strAddress.contains(QLatin1String("://")))
            return IsWebAddress(strAddress);
        return IsHostWithPort(strAddress);
    case ChannelAddressKind::Host:
        return IsHostWithPort(strAddress);
    }
    return false;
}

unsigned AddressMessageId(ChannelAddressKind kind) {
    switch (kind) {
    case ChannelAddressKind::BacnetIp:
        return IDS_ADDRESS_BACNET_IP;
    case ChannelAddressKind::XmlDa:
        return IDS_ADDRESS_XML_DA;
    case ChannelAddressKind::Host:
        break;
    }
    // Serves Host and also any value outside the enumeration.
    return IDS_ADDRESS_HOST;
}
