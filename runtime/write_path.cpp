#include "write_path.h"

#include "tag_store.h"

#include <condition_variable>
#include <mutex>

void CWritePath::SetFieldWriter(CFieldWriter* pWriter) {
    std::unique_lock guard(m_WriterLock);
    m_pWriter = pWriter;
}

void CWritePath::Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                       WriteCompletion done) {
    std::optional<CWriteResult> result = Submit(strItemName, strValue, source, done);
    if (result && done)
        done(*result);
}

std::optional<CWriteResult> CWritePath::Submit(const std::string& strItemName, const std::string& strValue,
                                               EWriteSource source, WriteCompletion onField) {
    {
        std::shared_lock guard(m_WriterLock);
        if (m_pWriter && m_pWriter->Write(strItemName, strValue, source, std::move(onField)))
            return std::nullopt;
    }
    // A value written by a BACnet client is already the object's present value: it is not set again.
    const auto publish = source == EWriteSource::Bacnet ? CRuntimeTagStore::EPublish::No
                                                         : CRuntimeTagStore::EPublish::Yes;
    CWriteResult result;
    result.strResultID = m_Tags.Write(strItemName, strValue, publish);
    return result;
}

CWriteResult CWritePath::WriteAndWait(const std::string& strItemName, const std::string& strValue,
                                      EWriteSource source, std::chrono::milliseconds nLimit) {
    // The completion may come after the wait gave up: it holds its own share of the state.
    struct CState {
        std::mutex lock;
        std::condition_variable done;
        bool bDone = false;
        CWriteResult result;
    };
    auto pState = std::make_shared<CState>();
    Write(strItemName, strValue, source, [pState](const CWriteResult& result) {
        {
            std::lock_guard guard(pState->lock);
            pState->result = result;
            pState->bDone = true;
        }
        pState->done.notify_all();
    });
    std::unique_lock lock(pState->lock);
    if (!pState->done.wait_for(lock, nLimit, [&] { return pState->bDone; }))
        return {kWriteTimedOut, "no result in time"};
    return pState->result;
}
