/*
 * Holds the one set of link settings, builds a gateway's service URL with its port and checks
 * address texts.
 */
#include "link_settings.h"

#include <QStringList>

#include <algorithm>

CGatewayLinkSettings& GatewayLinkSettings() {
    static CGatewayLinkSettings settings;
    return settings;
}

std::string GatewayEndpoint(const QString& strAddress) {
    const int nPort = GatewayLinkSettings().nServicePort;
    // Port 80 is the HTTP default, so the URL can omit it.
    if (nPort == 80)
        return QStringLiteral("http://%1/soap").arg(strAddress).toStdString();
    return QStringLiteral("http://%1:%2/soap").arg(strAddress).arg(nPort).toStdString();
}

bool IsIpv4Address(const QString& strText) {
    // Four decimal numbers 0-255 with dots (no shortened forms such as "10.1", no signs or spaces).
    const QStringList parts = strText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& strPart : parts) {
        bool bOk = false;
        const int n = strPart.toInt(&bOk);
        // toInt alone would accept "+5", hence the digit test; the length test rejects "0001"
        // although its value is in range, while "010" passes.
        if (!bOk || strPart.isEmpty() || strPart.size() > 3 || n < 0 || n > 255 ||
            !std::all_of(strPart.begin(), strPart.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
    }
    return true;
}
