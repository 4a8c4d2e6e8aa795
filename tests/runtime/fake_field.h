// A field of registers in memory behind a field driver of the registry ("FieldTestRegisters"), for the
// engine's tests: devices by station, registers and bits by type, and ways to misbehave (a silent
// device, registers it refuses, a line that goes away). Records every request.
#pragma once

#include "field_driver.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

inline constexpr char kFakePlugin[] = "FieldTestRegisters";

struct CFakeRequest {
    std::string strStation;
    bool bWrite;
    int nRegisterID, nStart, nCount;
    std::chrono::steady_clock::time_point at; // when it reached the field
};

class CFakeField {
public:
    std::mutex lock;
    std::map<std::tuple<std::string, int, int>, std::uint16_t> registers; // station, type, register
    std::set<std::string> silent;                                          // stations that do not answer
    std::set<std::tuple<std::string, int, int>> refused;                   // registers answered with exception 2
    bool bOpenFails = false;
    int nLoseLineAfter = -1; // the line goes away at this request (counted from 0)
    std::vector<CFakeRequest> requests;
    int nOpens = 0;

    void Set(const std::string& strStation, int nType, int nRegister, std::uint16_t n) {
        std::lock_guard guard(lock);
        registers[{strStation, nType, nRegister}] = n;
    }
    std::uint16_t Get(const std::string& strStation, int nType, int nRegister) {
        std::lock_guard guard(lock);
        return registers[{strStation, nType, nRegister}];
    }
    std::vector<CFakeRequest> Requests() {
        std::lock_guard guard(lock);
        return requests;
    }
};

class CFakeDriver : public CFieldDriver {
public:
    explicit CFakeDriver(std::shared_ptr<CFakeField> pField) : m_pField(std::move(pField)) {}
    EFieldResult Open(const CChannelConfig&, CFieldLog& log) override {
        std::lock_guard guard(m_pField->lock);
        ++m_pField->nOpens;
        if (m_pField->bOpenFails) {
            log.Error("fake: cannot open");
            return EFieldResult::NotOpen;
        }
        return EFieldResult::Ok;
    }
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override {
        std::lock_guard guard(m_pField->lock);
        const std::string& strStation = block.pDevice->strStation;
        if (EFieldResult result = Exchange(strStation, false, block.nRegisterID, block.nStart, block.nCount);
            result != EFieldResult::Ok)
            return result;
        for (int r = block.nStart; r < block.nStart + block.nCount; ++r)
            if (m_pField->refused.count({strStation, block.nRegisterID, r}))
                return EFieldResult::IllegalAddress;
        for (std::size_t i = 0; i < block.points.size(); ++i) {
            const CPollPoint& point = block.points[i];
            const int nRegister = block.nStart + point.nOffset;
            if (block.bBits) {
                values[i].eKind = CRawValue::EKind::Bit;
                values[i].bBit = m_pField->registers[{strStation, block.nRegisterID, nRegister}] != 0;
            } else {
                for (int w = 0; w < point.nWords; ++w)
                    values[i].words[w] = m_pField->registers[{strStation, block.nRegisterID, nRegister + w}];
            }
        }
        return EFieldResult::Ok;
    }
    EFieldResult Write(const CWriteRequest& request) override {
        std::lock_guard guard(m_pField->lock);
        const std::string& strStation = request.pDevice->strStation;
        if (EFieldResult result =
                Exchange(strStation, true, request.nRegisterID, request.nRegister, request.point.nWords);
            result != EFieldResult::Ok)
            return result;
        if (m_pField->refused.count({strStation, request.nRegisterID, request.nRegister}))
            return EFieldResult::IllegalAddress;
        auto& first = m_pField->registers[{strStation, request.nRegisterID, request.nRegister}];
        if (request.bBits)
            first = request.value.bBit;
        else if (request.point.nBit >= 0) {
            auto& bits = m_pField->registers[{strStation, request.nRegisterID, request.nRegister + request.nBitOffset}];
            bits = request.value.bBit ? (bits | request.nBitMask) : (bits & ~request.nBitMask);
        }
        else
            for (int w = 0; w < request.point.nWords; ++w)
                m_pField->registers[{strStation, request.nRegisterID, request.nRegister + w}] = request.value.words[w];
        return EFieldResult::Ok;
    }
    void Close() override {}

private:
    EFieldResult Exchange(const std::string& strStation, bool bWrite, int nRegisterID, int nStart, int nCount) {
        const int nIndex = static_cast<int>(m_pField->requests.size());
        m_pField->requests.push_back({strStation, bWrite, nRegisterID, nStart, nCount, std::chrono::steady_clock::now()});
        if (nIndex == m_pField->nLoseLineAfter)
            return EFieldResult::PortLost;
        if (m_pField->silent.count(strStation))
            return EFieldResult::Timeout;
        return EFieldResult::Ok;
    }
    std::shared_ptr<CFakeField> m_pField;
};
