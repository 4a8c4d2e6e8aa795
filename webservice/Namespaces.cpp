// The engine's namespace table, defined once for every program that links the binding:
// SOAP 1.2 envelope first (SOAP 1.1 accepted on input), then encoding, schema instance, schema and
// the OPC XML-DA 1.0 namespace of the service.
#include "XmlDaService.nsmap"
