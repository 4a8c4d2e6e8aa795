// The serial line of the MS/TP master: the port text "COM<n>:" mapped to a device file through
// OMBRELUX_SERIAL_PORTS ("COM1=/dev/ttyUSB0,COM2=/dev/ttyS1"), opened raw at exactly the baud rate asked
// (termios2, so that 76800 is 76800), 8 data bits, no parity, one stop bit: the framing MS/TP prescribes.
#pragma once

#include <string>

namespace marrowind {

// The device file of "COM<n>:" from the mapping text; false (error set) when the text is no port
// or the mapping has no entry for it.
bool MapComPort(const char* port, const char* mapping, std::string& path, std::string& error);
// Opens the line non-blocking at the baud rate; -1 (error set) on failure.
int OpenLine(const std::string& path, int baudRate, std::string& error);

} // namespace marrowind
