// Where the studio finds a gateway: the web-service port, the transfer's port and time-outs and the
// time-outs of every web-service call. The settings sheet, the history dialogs, Upload and Download
// and the monitor all build their endpoints and call options from here.
#pragma once

#include "XmlDaCalls.h"
#include "transfer_sender.h"

#include <QString>

#include <string>

// Where the gateway serves; tests point these at a stand-in on loopback.
struct CGatewayLinkSettings {
    int nServicePort = 80;
    CTransferOptions transfer;
    ombrelux::webservice::CallOptions call;
};
CGatewayLinkSettings& GatewayLinkSettings();

// "http://<address>/soap" (with the port when it is not 80).
std::string GatewayEndpoint(const QString& strAddress);
// Whether the text is a dotted IPv4 address.
bool IsIpv4Address(const QString& strText);
