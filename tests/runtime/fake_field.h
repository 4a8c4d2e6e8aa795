// A field of registers in memory behind a field driver of the registry ("FieldTestRegisters"), for the
// engine's tests: devices by station, registers and bits by type, and ways to misbehave (a silent
// device, registers it refuses, a line that goes away). Records every request.
#pragma once

#include "field_driver.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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
    // Misbehaviour set while the engine runs (no lock needed).
    std::atomic<int> nSilentMs{0};       // a silent station's request waits this long before it times out
    std::atomic<int> nExchangeMs{0};     // every answered request takes this long on the line
    std::atomic<bool> bHoldWrites{false}; // a write waits on the line while set (after it was recorded)
    std::atomic<bool> bThrowOnRead{false}; // the next read throws (as out of memory would)
    std::atomic<bool> bLogFromNodeThread{false}; // Open logs from a thread of its own too (as MS/TP's node)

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
        if (m_pField->bLogFromNodeThread) {
            std::thread node([&log] {
                for (int i = 0; i < 100; ++i)
                    log.Error("fake node: " + std::to_string(i));
            });
            for (int i = 0; i < 100; ++i)
                log.Error("fake open: " + std::to_string(i));
            node.join();
        }
        std::lock_guard guard(m_pField->lock);
        ++m_pField->nOpens;
        if (m_pField->bOpenFails) {
            log.Error("fake: cannot open");
            return EFieldResult::NotOpen;
        }
        return EFieldResult::Ok;
    }
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override {
        if (m_pField->bThrowOnRead.exchange(false))
            throw std::runtime_error("fake: out of memory");
        Linger(block.pDevice->strStation);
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
        const std::string& strStation = request.pDevice->strStation;
        EFieldResult result;
        {
            std::lock_guard guard(m_pField->lock);
            result = Exchange(strStation, true, request.nRegisterID, request.nRegister, request.point.nWords);
        }
        Linger(strStation);
        if (result != EFieldResult::Ok)
            return result;
        while (m_pField->bHoldWrites)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard guard(m_pField->lock);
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
    // The time a request takes on the line: a silent station's time-out, or an answer's time.
    void Linger(const std::string& strStation) {
        bool bSilent;
        {
            std::lock_guard guard(m_pField->lock);
            bSilent = m_pField->silent.count(strStation) != 0;
        }
        const int nMs = bSilent ? m_pField->nSilentMs.load() : m_pField->nExchangeMs.load();
        if (nMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    }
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
