// The Modbus RTU driver: libmodbus exchanges on a port that serial/ set up.
#include "modbus_driver.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

namespace {

// errno of a failed libmodbus call, read at once.
EFieldResult ResultFromErrno(int nError) {
    if (nError == ETIMEDOUT)
        return EFieldResult::Timeout;
    if (SerialDeviceGone(nError))
        return EFieldResult::PortLost;
    return EFieldResult::BadAnswer; // CRC, framing, wrong slave, too much data
}

const char* TypeName(int nRegisterID) {
    switch (nRegisterID) {
    case 0:
        return "0x";
    case 1:
        return "1x";
    case 3:
        return "3x";
    case 4:
        return "4x";
    default:
        return "?x";
    }
}

int ReadFunction(int nRegisterID) {
    switch (nRegisterID) {
    case 0:
        return kReadCoils;
    case 1:
        return kReadDiscreteInputs;
    case 3:
        return kReadInputRegisters;
    case 4:
        return kReadHoldingRegisters;
    default:
        return 0;
    }
}

// The time the bytes take on the line at the rate (11 bits a character), in milliseconds.
int LineMs(std::size_t nBytes, int nBaud) {
    return static_cast<int>(nBytes * 11 * 1000 / static_cast<std::size_t>(std::max(nBaud, 1))) + 1;
}

void AppendNumber(std::string& strText, int n) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    strText.append(digits, end);
}

void SetTimeout(modbus_t* pContext, int nMs, bool bByte) {
    const auto nSec = static_cast<uint32_t>(nMs / 1000);
    const auto nUsec = static_cast<uint32_t>((nMs % 1000) * 1000);
    if (bByte)
        modbus_set_byte_timeout(pContext, nSec, nUsec);
    else
        modbus_set_response_timeout(pContext, nSec, nUsec);
}

} // namespace

CModbusDriver::~CModbusDriver() {
    Close();
}

EFieldResult CModbusDriver::Open(const CChannelConfig& config, CFieldLog& log) {
    Close();
    m_pLog = &log;
    m_strChannel = config.strName;
    m_nBaud = config.nBaud;
    m_nTimeoutMs = std::max(config.nTimeoutMs, 10);
    if (config.strDevice.empty()) {
        log.Error(config.strName + ": COM" + std::to_string(config.nComPort) +
                  " is mapped to no serial port (OMBRELUX_SERIAL_PORTS or --serial)");
        return EFieldResult::NotOpen;
    }
    const CSerialSettings settings{config.nBaud, config.nDataBits, config.nParity, config.nStopCode, config.nFlow};
    std::string strReason;
    if (m_Port.Open(config.strDevice, settings, strReason) != ESerialResult::Ok) {
        log.Error(config.strName + ": " + strReason);
        return EFieldResult::NotOpen;
    }
    // libmodbus never opens the port: it gets ours, set up as asked. Its own rate, parity and sizes
    // are only kept, not applied.
    const char cParity = config.nParity == 1 ? 'O' : config.nParity == 2 ? 'E' : 'N';
    m_pContext = modbus_new_rtu(config.strDevice.c_str(), 9600, cParity, config.nDataBits,
                                config.nStopCode == 2 ? 2 : 1);
    if (!m_pContext) {
        m_Port.Close();
        log.Error(config.strName + ": the Modbus context could not be made");
        return EFieldResult::NotOpen;
    }
    modbus_set_socket(m_pContext, m_Port.Fd());
    modbus_set_error_recovery(m_pContext, MODBUS_ERROR_RECOVERY_NONE);
    // The gap that ends an answer: 50 ms, or 5 characters at a slow rate.
    SetTimeout(m_pContext, std::max(50, LineMs(5, m_nBaud)), true);
    log.Info(config.strName + ": " + config.strDevice + " open at " + std::to_string(config.nBaud) + " bit/s");
    return EFieldResult::Ok;
}

void CModbusDriver::Close() {
    if (m_pContext) {
        modbus_set_socket(m_pContext, -1); // the port is ours to close
        modbus_free(m_pContext);
        m_pContext = nullptr;
    }
    m_Port.Close();
    m_NoMaskWrite.clear();
    m_ReadRefusals.clear();
}

bool CModbusDriver::Station(const CDeviceConfig& device, std::uint8_t& nSlave) {
    int n = 0;
    const std::string& strStation = device.strStation;
    const auto result = std::from_chars(strStation.data(), strStation.data() + strStation.size(), n);
    if (result.ec == std::errc() && result.ptr == strStation.data() + strStation.size() && n >= 1 && n <= 247) {
        nSlave = static_cast<std::uint8_t>(n);
        return true;
    }
    if (m_pLog && m_Reported.insert("station " + device.strName).second)
        m_pLog->Error(device.strName + ": station '" + strStation + "' is no Modbus slave address from 1 to 247");
    return false;
}

void CModbusDriver::Resync() {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(20, LineMs(8, m_nBaud))));
    modbus_flush(m_pContext);
}

EFieldResult CModbusDriver::Exchange(const CModbusRequest& request, const std::string& strWhat,
                                     CModbusAnswer& answer) {
    if (!m_pContext)
        return EFieldResult::NotOpen;
    std::vector<std::uint8_t>& raw = m_Raw;
    BuildModbusRequest(request, raw);
    const std::size_t nRaw = raw.size();
    modbus_set_slave(m_pContext, request.nSlave);
    // The answer's time-out counts from the request's last byte: a long frame at a slow rate is given
    // its time on the line on top.
    const std::size_t nAnswerBytes =
        request.nFunction <= kReadInputRegisters
            ? 5u + (request.nFunction <= kReadDiscreteInputs ? (request.nCount + 7u) / 8u : 2u * request.nCount)
            : 8u;
    SetTimeout(m_pContext, m_nTimeoutMs + LineMs(nRaw + 2 + nAnswerBytes, m_nBaud), false);
    modbus_flush(m_pContext); // nothing stale is taken for the answer
    // Logged as on the line, with the CRC that libmodbus appends to the first nRaw bytes.
    const std::uint16_t nCrc = ModbusCrc(raw);
    raw.push_back(static_cast<std::uint8_t>(nCrc));
    raw.push_back(static_cast<std::uint8_t>(nCrc >> 8));
    m_pLog->Frame(true, strWhat, raw);
    if (modbus_send_raw_request(m_pContext, raw.data(), static_cast<int>(nRaw)) < 0) {
        const int nError = errno;
        // What did not go out is dropped: it must not reach the line late, in front of the next request.
        m_Port.Flush();
        if (nError == EAGAIN || nError == EMBBADDATA) {
            // The port takes no more bytes (a line held by CTS or XOFF): as good as no answer.
            m_pLog->Error(strWhat + ": the line takes no bytes (held by flow control?)");
            return EFieldResult::Timeout;
        }
        return ResultFromErrno(nError);
    }
    std::uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH];
    const int nLength = modbus_receive_confirmation(m_pContext, frame);
    if (nLength < 0) {
        const int nError = errno; // at once: a log call may change it
        const EFieldResult result = ResultFromErrno(nError);
        if (result == EFieldResult::Timeout)
            m_pLog->Error(strWhat + ": no answer");
        else if (result == EFieldResult::BadAnswer) {
            m_pLog->Error(strWhat + ": garbled answer (" + modbus_strerror(nError) + ")");
            Resync();
        }
        return result;
    }
    const std::span<const std::uint8_t> received(frame, static_cast<std::size_t>(nLength));
    m_pLog->Frame(false, strWhat, received);
    const bool bRead = request.nFunction <= kReadInputRegisters;
    switch (DecodeModbusAnswer(request, received, answer)) {
    case EModbusAnswer::Ok:
        if (bRead && !m_ReadRefusals.empty()) // looked up only while a refusal is logged
            m_ReadRefusals.erase(strWhat);
        return EFieldResult::Ok;
    case EModbusAnswer::Exception: {
        // A poll's refusal (an unmapped register is refused at every poll) is logged when it is new or
        // changed; a write's each time.
        auto [it, bNew] = m_ReadRefusals.try_emplace(strWhat, answer.nException);
        if (!bRead || bNew || it->second != answer.nException)
            m_pLog->Error(strWhat + ": " + ModbusExceptionText(answer.nException));
        it->second = answer.nException;
        if (!bRead)
            m_ReadRefusals.erase(it);
        return answer.nException == 2 ? EFieldResult::IllegalAddress : EFieldResult::Refused;
    }
    case EModbusAnswer::Malformed:
        break;
    }
    m_pLog->Error(strWhat + ": the answer does not fit the request");
    Resync();
    return EFieldResult::BadAnswer;
}

EFieldResult CModbusDriver::Read(const CPollBlock& block, std::span<CRawValue> values) {
    std::uint8_t nSlave = 0;
    if (!block.pDevice || !Station(*block.pDevice, nSlave))
        return EFieldResult::NotSupported;
    const int nFunction = ReadFunction(block.nRegisterID);
    const bool bBits = nFunction == kReadCoils || nFunction == kReadDiscreteInputs;
    const int nMax = bBits ? kModbusMaxReadBits : kModbusMaxReadRegisters;
    if (nFunction == 0 || block.nCount < 1 || block.nCount > nMax || block.nStart < 0 ||
        block.nStart + block.nCount > 65536) {
        if (m_Reported.insert("type " + std::to_string(block.nRegisterID)).second)
            m_pLog->Error(block.pDevice->strName + ": register type " + std::to_string(block.nRegisterID) +
                          " cannot be read (Modbus knows 0x, 1x, 3x and 4x)");
        return EFieldResult::NotSupported;
    }
    CModbusRequest request;
    request.nSlave = nSlave;
    request.nFunction = static_cast<std::uint8_t>(nFunction);
    request.nAddress = static_cast<std::uint16_t>(block.nStart);
    request.nCount = static_cast<std::uint16_t>(block.nCount);
    // "<device> read 4x 1..25", made in a buffer that keeps its room from block to block.
    std::string& strWhat = m_strWhat;
    strWhat.assign(block.pDevice->strName);
    strWhat += " read ";
    strWhat += TypeName(block.nRegisterID);
    strWhat += ' ';
    AppendNumber(strWhat, block.nStart + 1);
    strWhat += "..";
    AppendNumber(strWhat, block.nStart + block.nCount);
    CModbusAnswer& answer = m_Answer;
    const EFieldResult result = Exchange(request, strWhat, answer);
    if (result != EFieldResult::Ok)
        return result;
    for (std::size_t i = 0; i < block.points.size() && i < values.size(); ++i) {
        const CPollPoint& point = block.points[i];
        const auto nOffset = static_cast<std::size_t>(point.nOffset);
        if (bBits) {
            values[i].eKind = CRawValue::EKind::Bit;
            if (nOffset >= answer.bits.size())
                values[i].result = EFieldResult::BadAnswer;
            else
                values[i].bBit = answer.bits[nOffset];
            continue;
        }
        values[i].eKind = CRawValue::EKind::Words;
        const auto nWords = static_cast<std::size_t>(std::clamp(point.nWords, 1, 4));
        if (nOffset + nWords > answer.registers.size()) {
            values[i].result = EFieldResult::BadAnswer;
            continue;
        }
        std::copy_n(answer.registers.begin() + static_cast<std::ptrdiff_t>(nOffset), nWords, values[i].words.begin());
    }
    return EFieldResult::Ok;
}

EFieldResult CModbusDriver::Write(const CWriteRequest& write) {
    std::uint8_t nSlave = 0;
    if (!write.pDevice || !Station(*write.pDevice, nSlave))
        return EFieldResult::NotSupported;
    if (write.nRegister < 0 || write.nRegister > 65535)
        return EFieldResult::NotSupported;
    CModbusRequest request;
    request.nSlave = nSlave;
    request.nAddress = static_cast<std::uint16_t>(write.nRegister);
    const std::string strAddress =
        std::string(TypeName(write.nRegisterID)) + " " + std::to_string(write.nRegister + 1);
    const std::string& strDevice = write.pDevice->strName;
    CModbusAnswer answer;
    if (write.nRegisterID == 0) {
        request.nFunction = kWriteSingleCoil;
        request.values = {static_cast<std::uint16_t>(write.value.bBit ? 0xFF00 : 0x0000)};
        return Exchange(request, strDevice + " write " + strAddress, answer);
    }
    if (write.nRegisterID != 4)
        return EFieldResult::NotSupported; // discrete inputs and input registers take no writes
    if (write.point.nBit >= 0) {
        // The bit's own register of the value (the second of a DWord's for some orders).
        if (write.nBitOffset < 0 || write.nRegister + write.nBitOffset > 65535)
            return EFieldResult::NotSupported;
        request.nAddress = static_cast<std::uint16_t>(write.nRegister + write.nBitOffset);
        const std::uint16_t nMask = write.nBitMask;
        const std::string strWhat = strDevice + " write " + strAddress + "." + std::to_string(write.point.nBit);
        if (!m_NoMaskWrite.count(nSlave)) {
            request.nFunction = kMaskWriteRegister;
            request.nAndMask = static_cast<std::uint16_t>(~nMask);
            request.nOrMask = write.value.bBit ? nMask : 0;
            const EFieldResult result = Exchange(request, strWhat + " (mask)", answer);
            if (!(result == EFieldResult::Refused && answer.nException == 1))
                return result;
            m_NoMaskWrite.insert(nSlave); // no function 22: read, change the bit, write back
        }
        CModbusRequest read;
        read.nSlave = nSlave;
        read.nFunction = kReadHoldingRegisters;
        read.nAddress = request.nAddress;
        read.nCount = 1;
        if (const EFieldResult result = Exchange(read, strWhat + " (read)", answer); result != EFieldResult::Ok)
            return result;
        const std::uint16_t nOld = answer.registers.at(0);
        request.nFunction = kWriteSingleRegister;
        request.values = {static_cast<std::uint16_t>(write.value.bBit ? (nOld | nMask) : (nOld & ~nMask))};
        return Exchange(request, strWhat, answer);
    }
    const int nWords = std::clamp(write.point.nWords, 1, 4);
    if (nWords == 1) {
        request.nFunction = kWriteSingleRegister;
        request.values = {write.value.words[0]};
    } else {
        request.nFunction = kWriteMultipleRegisters;
        request.nCount = static_cast<std::uint16_t>(nWords);
        request.values.assign(write.value.words.begin(), write.value.words.begin() + nWords);
    }
    return Exchange(request, strDevice + " write " + strAddress, answer);
}

void RegisterModbusDriver() {
    RegisterFieldDriver(kModbusPluginName, [] { return std::make_unique<CModbusDriver>(); });
}
