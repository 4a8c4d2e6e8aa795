// Random script texts through the script engine's entry: loaded as a project's script (replacing the one
// before), run in two cycles a second apart (so that its timers run too), with a short budget and a small
// heap. The methods act on a few tags in memory; LaunchApp splits its command line and starts nothing.
#include "launch_command.h"
#include "script_engine.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

class CFuzzServices final : public CScriptServices {
public:
    bool ReadTag(const std::string& strItemName, CScriptTagValue& value) override {
        auto it = m_Tags.find(strItemName);
        if (it == m_Tags.end())
            return false;
        value.strValue = it->second;
        value.nQuality = 14;
        value.nDataType = 2;
        return true;
    }
    EScriptWrite WriteTag(const std::string& strItemName, const std::string& strValue,
                          const std::string& strScript) override {
        if (strScript.empty())
            std::abort();
        auto it = m_Tags.find(strItemName);
        if (it == m_Tags.end())
            return EScriptWrite::NoSuchTag;
        if (strValue.size() > 64)
            return EScriptWrite::BadValue;
        it->second = strValue;
        return EScriptWrite::Written;
    }
    bool SaveToHistory(const std::string& strItemName) override { return m_Tags.count(strItemName) != 0; }
    bool GetBacnetValue(int nObjectType, int nInstance, double& dValue, std::string& strWhy) override {
        if (nObjectType != 2 || nInstance != 1) {
            strWhy = "no object";
            return false;
        }
        dValue = 1.5;
        return true;
    }
    EScriptWrite SetBacnetValue(int nObjectType, int nInstance, const std::string& strValue,
                                const std::string& strScript, std::string& strWhy) override {
        double d = 0;
        return GetBacnetValue(nObjectType, nInstance, d, strWhy) ? WriteTag("A", strValue, strScript)
                                                                : EScriptWrite::NoSuchTag;
    }
    void Log(EScriptLog, const std::string& strText) override {
        if (strText.empty())
            std::abort();
    }
    EScriptLaunch LaunchApp(const std::string& strCommandLine, std::string& strWhy) override {
        std::vector<std::string> args;
        if (!SplitCommandLine(strCommandLine, args, strWhy))
            return EScriptLaunch::Failed;
        if (args.empty() || args.front().empty())
            std::abort();
        strWhy = "not in a fuzz run";
        return EScriptLaunch::Refused;
    }
    void Sleep(std::chrono::milliseconds) override {}

private:
    std::map<std::string, std::string> m_Tags{{"A", "1"}, {"B", "4660"}, {"Drv.Ch.Dev.T", "0"}};
};

} // namespace

// One engine for the whole run, as in the runtime, where each upload replaces the scripts of the one heap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static CFuzzServices services;
    static const CScriptLimits limits = [] {
        CScriptLimits l;
        l.budget = std::chrono::milliseconds(20);
        l.nHeapBytes = std::size_t(16) << 20;
        l.nMaxTimersPerScript = 8;
        return l;
    }();
    static CScriptEngine engine(services, limits);
    const auto t0 = CScriptEngine::Clock::now();
    engine.Load({{"F", std::string(reinterpret_cast<const char*>(data), size), 1000}}, t0);
    engine.RunDue(t0);
    // A second cycle: a pass runs one thing per script, so passes go on while the cycle and its timers
    // are due.
    const auto t1 = t0 + std::chrono::seconds(1);
    for (std::size_t i = 0; i <= limits.nMaxTimersPerScript && engine.RunDue(t1) <= t1; ++i) {
    }
    if (engine.HeapBytes() > limits.nHeapBytes || engine.LiveTimers(0) > limits.nMaxTimersPerScript)
        std::abort();
    return 0;
}
