// The field engine's driver interface: what a protocol driver does for the engine, and the records it
// gets and fills. A driver is one folder below runtime/field/ (modbus/, bacnet/, opc/, mstp/) that
// implements CFieldDriver and registers a factory under the project's plug-in name (the driver node's
// PluginName: "ModbusRTUClient", "BACnetIP", ...). The engine makes one driver object per channel and
// calls it only from that channel's worker thread, so a driver keeps its connection (a modbus_t, a
// socket, a serial port) without locks. Every call returns within the channel's time-out (plus the
// bytes' time on the line); nothing of a driver waits for longer.
//
// What the engine does, so that no driver does it again: it groups a device's tags into blocks by the
// device's spans (CPollBlock), paces requests (IntervalDelay, WriteDelay), decodes register images into
// values with the device's swaps, applies the tag's scaling both ways, keeps device status and quality,
// and puts writes ahead of polls. What a driver does: the bytes on its line, and naming what went wrong
// through EFieldResult (one function, FieldOutcome, turns that into quality and device status).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How one exchange with the field ended.
enum class EFieldResult {
    Ok,
    Timeout,        // no answer within the time-out: the device is silent (offline)
    BadAnswer,      // an answer came, but garbled (CRC, framing, wrong length or station): the values
                    // of the exchange are Bad, the device stays online
    IllegalAddress, // the device answered that it has no such register or object (Modbus exception 2)
    Refused,        // the device answered with another refusal (any other exception, access denied)
    NotSupported,   // the driver cannot do this (a register type it has no function for)
    PortLost,       // the line or port went away: the engine closes the driver and opens it again later
    NotOpen,        // Open failed (its log line says why); the engine tries again later
};

const char* FieldResultName(EFieldResult result);

// What a result means for the values and the device: the quality the tags of the exchange get, whether
// the device counts as having answered (online), and whether the line must be reopened.
struct CFieldOutcome {
    std::uint16_t nQuality;
    bool bAnswered;
    bool bReopen;
};
CFieldOutcome FieldOutcome(EFieldResult result);

// A device as its channel's driver sees it.
struct CDeviceConfig {
    std::string strName;     // the device's dotted path, for log lines ("Modbus.COM1.Boiler")
    std::string strStation;  // StationID: a Modbus slave address, a BACnet device instance, ...
    int nIntervalDelayMs = 0; // pause between two requests to this device
    int nWriteDelayMs = 0;    // pause before a write to this device
    int nWordAdjacentSpan = 2, nWordMaxSpan = 32, nBitAdjacentSpan = 2, nBitMaxSpan = 64;
    // The byte orders of the device dialog, as the project stores them (field_values.h says how each
    // is read): WordSwap 0 "21", 1 "12" for 2-byte values; DWordSwap (DWord, Long) and FloatSwap (Float,
    // and Double) 0..7 for "4321", "4312", "3421", "3412", "2143", "2134", "1243", "1234".
    int nWordSwap = 0;
    int nDWordSwap = 0;
    int nFloatSwap = 0;
};

// A channel: its driver's plug-in name, its line and its devices.
struct CChannelConfig {
    std::string strName;       // the channel's dotted path ("Modbus.COM1")
    std::string strPluginName; // the driver's PluginName
    int nPollingMs = 1000;     // the driver's PollingTime
    int nTimeoutMs = 1000;     // the channel's TimeOut
    // A serial channel: the COM number (1..99) and the device file it maps to (empty: none mapped).
    bool bSerial = false;
    int nComPort = 0;
    std::string strDevice;
    int nBaud = 9600, nDataBits = 8, nParity = 0, nStopCode = 0, nFlow = 0; // serial_port.h's codes
    // A network channel.
    std::string strAddress;
    int nPort = 0;
    std::vector<CDeviceConfig> devices;
};

// Tag data types (CTag's DataType).
enum EFieldDataType : int {
    kTypeBoolean = 1, kTypeWord = 2, kTypeShort = 3, kTypeDWord = 4, kTypeLong = 5,
    kTypeFloat = 6, kTypeDouble = 7, kTypeString = 8, kTypeTime = 9,
};

// One tag's place in a block.
struct CPollPoint {
    std::string strAddress; // the tag's Address as written in the project (a register number, an
                            // object instance, an item path)
    int nOffset = 0;        // registers (or bits) from the block's start; 0 for a driver without numbers
    int nDataType = kTypeBoolean;
    int nWords = 1;         // registers the value takes (Boolean and Word 1, DWord 2, Double 4 ...)
    int nBit = -1;          // a bit of the value (EnableSubAddr, a register protocol), else -1
    int nRegisterID = -1;   // the point's own register type in a block of mixed types (MixesRegisterTypes);
                            // -1: the block's
};

// A block of one device's tags of one register type, read in one request (a driver that packs its own
// requests, MixesRegisterTypes, gets a device's tags of all register types in one block instead). For register-numbered
// protocols the block covers registers (or bits) nStart .. nStart + nCount - 1, nStart counted from 0
// (Address 1 is register 0 on the wire); a driver that reads by name (OPC, BACnet) reads the points.
struct CPollBlock {
    const CDeviceConfig* pDevice = nullptr;
    int nRegisterID = 0;  // the tag's RegisterID (the plug-in's RegID)
    bool bBits = false;   // a bit-addressed register type (IsDigital)
    int nStart = 0;
    int nCount = 0;
    std::vector<CPollPoint> points;
};

// What a driver hands back for one point of a block. A register-numbered driver fills the block's
// register images into words (one entry per register, in wire order, nWords of them per point) or
// bBit for a bit-addressed point; a driver that reads typed values sets eKind to Number or Text.
struct CRawValue {
    enum class EKind : std::uint8_t { Words, Bit, Number, Text };
    EKind eKind = EKind::Words;
    EFieldResult result = EFieldResult::Ok; // this point alone (a driver may refuse one point of a block)
    bool bBit = false;
    std::array<std::uint16_t, 4> words{};
    double dNumber = 0;
    std::string strText;
    int nQuality = -1; // the field's own quality of a value it read (OPC XML-DA); -1: Good
};

// A write of one tag, ahead of polls on the channel's worker. The engine has already turned the
// written value into what the driver sends: register images with the device's orders (value.words,
// point.nWords of them), a bit (value.bBit), or a number or text for typed drivers. With point.nBit >= 0
// the tag is a bit of its value: the driver sets (value.bBit) or clears nBitMask, the bit as on the
// wire, in register nRegister + nBitOffset (the value's register that holds it) without touching the
// other bits.
struct CWriteRequest {
    const CDeviceConfig* pDevice = nullptr;
    int nRegisterID = 0;
    bool bBits = false;
    int nRegister = 0; // the register (or bit) number counted from 0
    CPollPoint point;
    CRawValue value;
    int nBitOffset = 0;
    std::uint16_t nBitMask = 0;
};

// Where a driver logs. Frame lines show the traffic as a protocol analyser would: one line per request
// and per answer with its bytes. Any thread; lines go to the runtime's frame log.
class CFieldLog {
public:
    virtual ~CFieldLog() = default;
    virtual void Info(std::string_view text) = 0;
    virtual void Error(std::string_view text) = 0;
    // bSent: a request (TX) or an answer (RX); strWhat names it ("Modbus.COM1.Boiler read 4x 200..209").
    virtual void Frame(bool bSent, std::string_view strWhat, std::span<const std::uint8_t> bytes) = 0;
};

class CFieldDriver {
public:
    virtual ~CFieldDriver() = default;
    // Opens the channel's line. Ok, or NotOpen with a log line that says why (missing port, busy, no
    // permission, a baud rate the line cannot take). The engine calls it again every few seconds.
    virtual EFieldResult Open(const CChannelConfig& config, CFieldLog& log) = 0;
    // Reads one block; values has one entry per point of the block. Ok when the block was read (a
    // point may still carry its own result); otherwise what went wrong for the whole block. A block
    // the device refuses (IllegalAddress) is read again by the engine point by point.
    virtual EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) = 0;
    virtual EFieldResult Write(const CWriteRequest& request) = 0;
    virtual void Close() = 0;
    // Called from another thread when the channel stops: a wait for the field that is under way ends
    // within a fraction of a second instead of at the channel's time-out (its result is not used). A
    // driver whose waits are short (a serial line's answer time-out) need not do anything.
    virtual void Interrupt() {}

    // 0: the engine groups points into blocks by register number and the device's spans (a register
    // protocol). n > 0: the driver reads by name, up to n points a block, and point addresses are its own.
    virtual int MaxPointsPerBlock() const { return 0; }
    // true: a driver that reads by name gets a device's points of every register type in one block, each
    // point naming its own (CPollPoint::nRegisterID), and packs them into as few requests as it can.
    virtual bool MixesRegisterTypes() const { return false; }
    // The form in which the driver takes a written value of a point: Bit for a bit-addressed register
    // type, Words for registers (the default), or Number or Text for a driver that writes typed values.
    virtual CRawValue::EKind WriteKind(const CPollPoint& point, bool bBits) const {
        (void)point;
        return bBits ? CRawValue::EKind::Bit : CRawValue::EKind::Words;
    }
    // What the device answered to the last refused or failed Write, in its own words ("Error property:
    // write-access-denied"); empty when the result's name says all. The write's reply carries it.
    virtual std::string LastError() const { return {}; }
};

// The drivers by plug-in name. A driver's folder registers itself once at start-up (the runtime's
// RegisterFieldDrivers calls each folder's registration), so the engine knows no driver by name.
using FieldDriverFactory = std::function<std::unique_ptr<CFieldDriver>()>;
void RegisterFieldDriver(const std::string& strPluginName, FieldDriverFactory factory);
// A new driver for the plug-in; null when none is registered.
std::unique_ptr<CFieldDriver> MakeFieldDriver(const std::string& strPluginName);
bool HasFieldDriver(const std::string& strPluginName);
