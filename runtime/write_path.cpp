/*
 * Sends a write to the field writer or, when there is none or it declines the item, straight to
 * the tag store. The entry points all end in Submit, whose optional result tells which way was
 * taken: a result is the store's answer, nothing means the completion will bring it. The waiting
 * calls add a shared state and one ticket per item, which decides at the deadline whether an
 * unanswered write can still be sent.
 */
#include "write_path.h"

#include "tag_store.h"

#include <condition_variable>
#include <mutex>

void CWritePath::SetFieldWriter(CFieldWriter* pWriter) {
    // Exclusive against the shared lock Submit holds during the writer's Write: once this returns,
    // no call from here is still inside the old writer. Calling it from within that Write would
    // deadlock.
    std::unique_lock guard(m_WriterLock);
    m_pWriter = pWriter;
}

void CWritePath::Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                       WriteCompletion done) {
    // Submit gets a copy of done, which it may move into a writer that then declines; the original
    // stays usable below.
    std::optional<CWriteResult> result = Submit(strItemName, strValue, source, done);
    if (result && done)
        done(*result);
}

std::optional<CWriteResult> CWritePath::Submit(const std::string& strItemName, const std::string& strValue,
                                               EWriteSource source, WriteCompletion onField, WriteTicket pTicket) {
    {
        std::shared_lock guard(m_WriterLock);
        if (m_pWriter && m_pWriter->Write(strItemName, strValue, source, std::move(onField), std::move(pTicket)))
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
    return WriteAllAndWait({{strItemName, strValue}}, source, nLimit).front();
}

std::vector<CWriteResult> CWritePath::WriteAllAndWait(const std::vector<std::pair<std::string, std::string>>& items,
                                                      EWriteSource source, std::chrono::milliseconds nLimit) {
    // Taken before the first hand-over, so time spent submitting counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + nLimit;
    // The completions may come after the wait gave up: they hold their own share of the state.
    struct CState {
        std::mutex lock;
        std::condition_variable done;
        std::vector<CWriteResult> results;
        std::vector<char> final; // the item's result is in results
        std::size_t nLeft = 0;
    };
    auto pState = std::make_shared<CState>();
    pState->results.resize(items.size());
    pState->final.assign(items.size(), 0);
    pState->nLeft = items.size();
    std::vector<WriteTicket> tickets(items.size());
    auto settle = [](CState& state, std::size_t i, const CWriteResult& result) {
        // The first result wins: a completion that comes after a timeout was recorded changes
        // neither the answer nor nLeft.
        if (state.final[i])
            return;
        state.final[i] = 1;
        state.results[i] = result;
        --state.nLeft;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        tickets[i] = std::make_shared<CWriteTicket>();
        // pState->lock must be free here: the completion may run inside Submit, on this thread,
        // and takes it.
        std::optional<CWriteResult> now = Submit(
            items[i].first, items[i].second, source,
            [pState, i, settle](const CWriteResult& result) {
                {
                    std::lock_guard guard(pState->lock);
                    settle(*pState, i, result);
                }
                pState->done.notify_all();
            },
            tickets[i]);
        if (now) {
            std::lock_guard guard(pState->lock);
            settle(*pState, i, *now);
        }
    }
    std::unique_lock lock(pState->lock);
    pState->done.wait_until(lock, deadline, [&] { return pState->nLeft == 0; });
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (pState->final[i])
            continue;
        switch (tickets[i]->GiveUp()) {
        case CWriteTicket::EState::Dropped:
            settle(*pState, i, {kWriteTimedOut, kWriteNotSent});
            break;
        case CWriteTicket::EState::Late:
            settle(*pState, i, {kWriteTimedOut, kWriteMayBeTaken});
            break;
        default: // answered just now: its result is being handed over
            // The wait releases the lock, which the completion needs to store its result; no
            // deadline applies here.
            pState->done.wait(lock, [&] { return pState->final[i] != 0; });
            break;
        }
    }
    return pState->results;
}
