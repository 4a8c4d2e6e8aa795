// The proxy of the gateway web service as every call of the studio sets it up.
#pragma once

#include "XmlDaCalls.h"
#include "soapXmlDaServiceProxy.h"

#include <memory>
#include <string>

namespace ombrelux::webservice {

/// A proxy for one call to endpoint (the text must outlive the proxy): strings are UTF-8 both
/// ways, reply elements are matched by their local names whatever namespace or prefix the peer
/// gives them, and connect, send and receive are bounded by the time-outs of options.
std::unique_ptr<XmlDaServiceProxy> MakeProxy(const std::string& endpoint, const CallOptions& options);

} // namespace ombrelux::webservice
