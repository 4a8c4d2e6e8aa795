// The history operations of the runtime: GetBrowseList lists the tags of the history store,
// GetHistoryList reads one tag's values in a time range, DeleteHistoryList deletes a time range and
// DeleteAllHistory clears a tag (or every tag). Given the runtime's tag store, the role records the
// project's tags: each with its value when the role starts and every value stored for it afterwards, at
// the runtime's wall-clock time. (The project file carries no history flag that the runtime could
// follow: it is written as 0, and only for analog values.) Knobs let tests make it slow,
// fail, or mix a value of another tag into its answers; it remembers the last query it was sent.
#pragma once

#include "history_store.h"
#include "runtime_role.h"

class CRuntimeTagStore;
struct CRuntimeTag;

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

struct CHistoryKnobs {
    std::atomic<bool> bFault{false};            // every history operation answers with a fault
    std::atomic<int> nAnswerDelayMs{0};         // every history operation answers this late
    std::atomic<bool> bOtherItemMixedIn{false}; // GetHistoryList answers carry one value of another tag
};

// A query as the role received it.
struct CHistoryQuerySeen {
    std::string strItemName;
    int64_t nStart = 0, nEnd = 0;
    int nNumValues = 0;
    bool bIncludeBounds = false;
};

class CHistoryRole : public CRuntimeRole {
public:
    // The item name of the value that bOtherItemMixedIn adds.
    static constexpr char kOtherItemName[] = "Other.History.Tag";

    // pRecorded: the tag store whose history tags the role records (none: the store holds what it is
    // given).
    explicit CHistoryRole(CRuntimeTagStore* pRecorded = nullptr) : m_pRecorded(pRecorded) {}
    ~CHistoryRole() override;
    void AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) override;
    bool Start() override;
    void Stop() override;
    void ProjectChanged() override;

    CHistoryStore& Store() { return m_Store; }
    CHistoryKnobs& Knobs() { return m_Knobs; }
    // The last GetHistoryList or DeleteHistoryList query (any thread).
    std::optional<CHistoryQuerySeen> LastQuery() const;
    // Records the tag's present value now (a script's SaveToDB); false when the recorded store has no
    // such tag.
    bool SaveNow(const std::string& strItemName);
    // How many history requests have been answered (any thread).
    int Answered() const { return m_nAnswered; }

private:
    int Misbehave(struct soap* soap);
    void Remember(const CHistoryQuerySeen& query);
    void Record(const CRuntimeTag& tag);

    CRuntimeTagStore* m_pRecorded;

    CHistoryStore m_Store;
    CHistoryKnobs m_Knobs;
    std::atomic<int> m_nAnswered{0};
    mutable std::mutex m_Mutex;
    std::optional<CHistoryQuerySeen> m_LastQuery;
};
