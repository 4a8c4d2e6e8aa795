// Modbus RTU on libmodbus: one context per channel, used only on its worker. The port is opened and set
// up by serial/ (any baud rate exactly, or a clear refusal: libmodbus itself runs a rate it does not know
// at 9600 without a word) and handed to libmodbus, whose link recovery stays off. Register types by the
// tag's RegisterID: 0 coils (0x), 1 discrete inputs (1x), 3 input registers (3x), 4 holding registers
// (4x). Reads one block per request (functions 1 to 4); writes with 5 or 6 for one coil or register and
// 16 for more; a bit inside a holding register with mask write (22), or, where the device refuses 22,
// by reading the register, changing the bit and writing it back. Every request and answer goes to the
// frame log with its bytes; an exception answer is named there.
#pragma once

#include "field_driver.h"
#include "modbus_frames.h"
#include "serial_port.h"

#include <map>
#include <set>
#include <string>

typedef struct _modbus modbus_t;

inline constexpr char kModbusPluginName[] = "ModbusRTUClient";

class CModbusDriver final : public CFieldDriver {
public:
    CModbusDriver() = default;
    ~CModbusDriver() override;

    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override;
    EFieldResult Write(const CWriteRequest& request) override;
    void Close() override;

private:
    // One request and its answer; answer.nException holds an exception's code.
    EFieldResult Exchange(const CModbusRequest& request, const std::string& strWhat, CModbusAnswer& answer);
    // After a garbled answer: waits for the rest of it to pass, then drops what came.
    void Resync();
    bool Station(const CDeviceConfig& device, std::uint8_t& nSlave);

    CSerialPort m_Port;
    modbus_t* m_pContext = nullptr;
    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    int m_nBaud = 9600;
    int m_nTimeoutMs = 1000;
    std::set<std::uint8_t> m_NoMaskWrite; // slaves that refused function 22
    std::set<std::string> m_Reported;     // refusals logged once (a bad station, a register type)
    std::map<std::string, std::uint8_t> m_ReadRefusals; // reads refused by an exception, as logged
    // Kept from request to request so that a poll allocates nothing once they have their room.
    std::vector<std::uint8_t> m_Raw; // the request's bytes (and its CRC, for the log)
    std::string m_strWhat;           // the read's name in the log
    CModbusAnswer m_Answer;          // the read's answer
};

// Registers the driver under "ModbusRTUClient".
void RegisterModbusDriver();
