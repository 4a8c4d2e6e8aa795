// The runtime's script engine against a real tag store of internal variables: each script method's effect
// and errors, cycles, the time budget, thrown errors with their lines, LaunchApp, timers, the memory cap,
// and the script runner's thread with a hand-over of new scripts and its stop. Most cases drive the engine
// on the test's thread with a made-up clock; the runner cases run on its thread (label tsan). The peer is
// our own runtime: its tag store, history role and Tessovane's object database.
#include "bacnet_bridge.h"
#include "launch_command.h"
#include "frame_log.h"
#include "history_role.h"
#include "runtime_app.h"
#include "runtime_options.h"
#include "runtime_program_role.h"
#include "runtime_role.h"
#include "runtime_script_services.h"
#include "runtime_test_support.h"
#include "script_engine.h"
#include "script_methods.h"
#include "script_role.h"
#include "script_runner.h"
#include "tag_store.h"
#include "write_path.h"

#include "XmlDaCalls.h"
#include "doc.h"
#include "tag.h"

#include <tessovane.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace ws = ombrelux::webservice;
using namespace std::chrono_literals;

namespace {

// Internal variables of each kind a script meets. Instances: AV 20.., BV 20, MSV 20.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre ModelName="Script Test" Port="47808" DeviceID="2603" WhichPort="2">
  <Vars>
    <Tag ItemID="Temp" DataType="6" BacnetType="2" BacnetAddr="20" Writable="1" Units="62"/>
    <Tag ItemID="Out" DataType="6" BacnetType="2" BacnetAddr="21" Writable="1" Units="95"/>
    <Tag ItemID="Counter" DataType="5" BacnetType="2" BacnetAddr="22" Writable="0" Units="95"/>
    <Tag ItemID="Bcd" DataType="2" BacnetType="2" BacnetAddr="23" Writable="1" Units="95"/>
    <Tag ItemID="Ticks" DataType="5" BacnetType="2" BacnetAddr="24" Writable="1" Units="95"/>
    <Tag ItemID="Once" DataType="5" BacnetType="2" BacnetAddr="25" Writable="1" Units="95"/>
    <Tag ItemID="Flag" DataType="1" BacnetType="5" BacnetAddr="20" Writable="1" InactiveText="Off" ActiveText="On"/>
    <Tag ItemID="Mode" DataType="2" BacnetType="19" BacnetAddr="20" Writable="1" MultistateText="1|Off|2|Heat|3|Cool"/>
    <Tag ItemID="Text" DataType="8" BacnetType="2" BacnetAddr="26" Writable="1" Units="95"/>
  </Vars>
</Ombre>
)";

// A runtime's parts without its web service: the project's tags, the frame log, the history and the
// BACnet objects' present values following the tags (the server itself is not started).
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitInstanceRegistry();
        ASSERT_TRUE(m_Doc.LoadProjectText(QByteArray(kProject)));
        m_Tags.Load(m_Doc);
        ASSERT_EQ(m_Tags.Count(), 9u);
        m_Tags.SetWriteObserver([](const CRuntimeTag& tag) { CBacnetBridge::Publish(tag); });
        for (const CRuntimeTag& tag : m_Tags.Tags())
            CBacnetBridge::Publish(tag);
        ASSERT_TRUE(m_History.Start());
        Set("Temp", "21.5");
    }
    void TearDown() override {
        m_History.Stop();
        m_Tags.SetWriteObserver(nullptr);
    }

    void Set(const std::string& strItem, const std::string& strValue) {
        ASSERT_EQ(m_Tags.Write(strItem, strValue), "");
    }
    std::string Value(const std::string& strItem) const {
        CTagReading reading;
        return m_Tags.Read(strItem, reading) ? reading.strValue : "<none>";
    }
    // The frame log's messages from the position on.
    std::vector<std::string> LogLines(int nFrom = 0) const {
        std::vector<std::string> lines;
        for (const CFrameEntry& entry : m_Frames.After(nFrom))
            lines.push_back(entry.strSource + ": " + entry.strMessage);
        return lines;
    }
    std::string LogText(int nFrom = 0) const {
        std::string strText;
        for (const std::string& strLine : LogLines(nFrom))
            strText += strLine + "\n";
        return strText;
    }
    // An engine on the test's thread with these scripts loaded at m_T0.
    std::unique_ptr<CScriptEngine> Engine(std::vector<CScriptSource> scripts, CScriptLimits limits = {}) {
        auto pEngine = std::make_unique<CScriptEngine>(m_Services, limits, &m_Wake.StopFlag());
        pEngine->Load(scripts, m_T0);
        return pEngine;
    }

    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CRuntimeOptions m_Options;
    CWritePath m_Writes{m_Tags};
    CRuntimeContext m_Context{m_Doc, m_Tags, m_Frames, m_Writes, m_Options, [] {}};
    CHistoryRole m_History{&m_Tags};
    CScriptWake m_Wake;
    CRuntimeScriptServices m_Services{m_Context, &m_History, m_Wake};
    const CScriptEngine::Clock::time_point m_T0 = CScriptEngine::Clock::now();
};

// Each method's effect, and the error a script gets from it, run as a script named "T" once.
TEST_F(ScriptTest, EachMethodsEffectAndErrors) {
    Set("Bcd", "4660"); // 0x1234
    const struct {
        const char* pszScript;
        EScriptRun result;
        const char* pszItem;     // a tag to look at afterwards (or null)
        const char* pszExpected; // its value, or a regular expression of it with a leading '~'
        const char* pszLog;      // a text the frame log holds afterwards (or null)
    } kCases[] = {
        {"WriteToTag('Out', ReadFromTag('Temp'))", EScriptRun::Ok, "Out", "21.5", nullptr},
        {"WriteToTag('Out', 7)", EScriptRun::Ok, "Out", "7", nullptr},
        {"MoveValue('Temp', 'Out')", EScriptRun::Ok, "Out", "21.5", nullptr},
        {"WriteToTag('Out', GetTagQuality('Temp'))", EScriptRun::Ok, "Out", "14", nullptr},
        {"WriteToTag('Flag', true)", EScriptRun::Ok, "Flag", "1", nullptr},
        {"WriteToTag('Mode', 3)", EScriptRun::Ok, "Mode", "3", nullptr},
        {"WriteToTag('Out', GetTagBCD('Bcd'))", EScriptRun::Ok, "Out", "1234", nullptr},
        {"WriteToTag('Out', GetTagBCDR('Bcd'))", EScriptRun::Ok, "Out", "3412", nullptr},
        {"WriteToTag('Text', GetDayStr())", EScriptRun::Ok, "Text", "~\\d{4}-\\d{2}-\\d{2}", nullptr},
        {"WriteToTag('Text', GetTimeStr())", EScriptRun::Ok, "Text", "~\\d{2}:\\d{2}:\\d{2}", nullptr},
        {"WriteToTag('Out', GetBACnetValue(2, '20'))", EScriptRun::Ok, "Out", "21.5", nullptr},
        {"SetBACnetValue(2, 21, '8.25')", EScriptRun::Ok, "Out", "8.25", nullptr},
        {"SetBACnetValue(19, 20, 2)", EScriptRun::Ok, "Mode", "2", nullptr},
        {"WriteToTag('Out', GetBACnetValue(5, 20) + 10)", EScriptRun::Ok, "Out", "10", nullptr},
        // Names in another letter case and through window, as the studio's check accepts them.
        {"writetotag('Out', window.READFROMTAG('Temp'))", EScriptRun::Ok, "Out", "21.5", nullptr},
        {"OutputDebugString('hello ' + 1)", EScriptRun::Ok, nullptr, nullptr, "Information: Script 'T': hello 1"},
        {"alert('nothing'); WriteToTag('Out', 1)", EScriptRun::Ok, "Out", "1", nullptr},
        {"WriteToTag('Out', CreateObject('Excel.Application') === null ? 2 : 3)", EScriptRun::Ok, "Out", "2",
         "Error: Script 'T': CreateObject refused: it has no meaning on a Linux runtime"},
        {"WriteToTag('Out', FindWindow('a', 'b') === null ? 4 : 5)", EScriptRun::Ok, "Out", "4",
         "Error: Script 'T': FindWindow refused"},
        {"SendKey(65, false, false)", EScriptRun::Ok, nullptr, nullptr, "Error: Script 'T': SendKey refused"},
        {"SendKeys('abc')", EScriptRun::Ok, nullptr, nullptr, "Error: Script 'T': SendKeys refused"},
        {"WriteToTag('Out', LaunchApp('true') ? 1 : 0)", EScriptRun::Ok, "Out", "0",
         "Error: Script 'T': LaunchApp refused: scripts may start programs only when the runtime's owner names them "
         "with --allow-launch-app=PROG"},
        // Errors: the script stops at the call, the error names what was wrong, with the line.
        {"var x = 1;\nReadFromTag('Nope')", EScriptRun::Threw, nullptr, nullptr,
         "Error: Script 'T' line 2: Error: ReadFromTag: no tag 'Nope'"},
        {"WriteToTag('Nope', 1)", EScriptRun::Threw, nullptr, nullptr, "WriteToTag: no tag 'Nope'"},
        {"WriteToTag('Flag', 'maybe')", EScriptRun::Threw, nullptr, nullptr,
         "TypeError: WriteToTag: 'maybe' is no value of tag 'Flag'"},
        {"WriteToTag('Mode', 0)", EScriptRun::Threw, nullptr, nullptr, "'0' is no value of tag 'Mode'"},
        {"MoveValue('Temp', 'Mode')", EScriptRun::Threw, nullptr, nullptr, "MoveValue: '21.5' is no value of tag 'Mode'"},
        {"MoveValue('Nope', 'Out')", EScriptRun::Threw, nullptr, nullptr, "MoveValue: no tag 'Nope'"},
        {"GetTagQuality('Nope')", EScriptRun::Threw, nullptr, nullptr, "GetTagQuality: no tag 'Nope'"},
        {"SaveToDB('Nope')", EScriptRun::Threw, nullptr, nullptr, "SaveToDB: no tag 'Nope'"},
        {"GetTagBCD('Temp')", EScriptRun::Threw, nullptr, nullptr,
         "RangeError: GetTagBCD: the value 21.5 of tag 'Temp' is no BCD number"},
        {"GetBACnetValue(2, 999)", EScriptRun::Threw, nullptr, nullptr, "GetBACnetValue: no object AV 999"},
        {"GetBACnetValue(2, 'x')", EScriptRun::Threw, nullptr, nullptr, "RangeError: GetBACnetValue: x is no object instance"},
        {"SetBACnetValue(7, 1, 1)", EScriptRun::Threw, nullptr, nullptr, "SetBACnetValue: no object MSO 1"},
        {"SetBACnetValue(5, 20, 'x')", EScriptRun::Threw, nullptr, nullptr,
         "TypeError: SetBACnetValue: 'x' is no value of BV 20 ('Flag')"},
        {"setTimeout('var = ;', 10)", EScriptRun::Threw, nullptr, nullptr, "SyntaxError"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszScript);
        Set("Out", "0");
        Set("Flag", "0");
        const int nLogFrom = static_cast<int>(m_Frames.Count());
        auto pEngine = Engine({{"T", c.pszScript, 1000}});
        EXPECT_EQ(pEngine->RunScript(0), c.result) << LogText(nLogFrom);
        if (c.pszItem) {
            const std::string strValue = Value(c.pszItem);
            if (c.pszExpected[0] == '~') {
                EXPECT_TRUE(std::regex_match(strValue, std::regex(c.pszExpected + 1))) << strValue;
            } else {
                EXPECT_EQ(strValue, c.pszExpected);
            }
        }
        if (c.pszLog) {
            EXPECT_NE(LogText(nLogFrom).find(c.pszLog), std::string::npos) << LogText(nLogFrom);
        } else {
            EXPECT_EQ(LogText(nLogFrom), "");
        }
    }
}

// SaveToDB records the tag's present value in the history, beside the values written.
TEST_F(ScriptTest, SaveToDbRecordsThePresentValue) {
    const std::size_t nBefore = m_History.Store().Samples("Temp").size();
    auto pEngine = Engine({{"T", "SaveToDB('Temp'); SaveToDB('Temp')", 1000}});
    ASSERT_EQ(pEngine->RunScript(0), EScriptRun::Ok);
    const auto samples = m_History.Store().Samples("Temp");
    ASSERT_EQ(samples.size(), nBefore + 2);
    EXPECT_EQ(samples.back().strValue, "21.5");
    EXPECT_EQ(samples.back().strQuality, "Good");
}

// A refused method is logged once per script, not at every cycle.
TEST_F(ScriptTest, RefusalsAreLoggedOncePerScript) {
    auto pEngine = Engine({{"A", "SendKeys('x'); LaunchApp('true')", 1000}, {"B", "SendKeys('y')", 1000}});
    for (int i = 0; i < 3; ++i)
        pEngine->RunDue(m_T0 + i * 1s);
    EXPECT_EQ(LogLines().size(), 3u) << LogText();
}

// A field that refuses a script's writes (at once for a device known offline, or later with the
// device's answer) is logged once per script and tag until the refusal changes, and the script goes on:
// the refusal is the field's, not the script's error.
TEST_F(ScriptTest, FieldRefusalsOfWritesAreLoggedOnceUntilTheyChange) {
    class CRefusingField final : public CFieldWriter {
    public:
        std::atomic<int> nMode{0}; // 0 refused at once, 1 refused by the field later, 2 written
        std::vector<WriteCompletion> later;
        bool Write(const std::string& strItemName, const std::string&, EWriteSource, WriteCompletion done,
                   WriteTicket) override {
            if (strItemName != "Dev.T")
                return false;
            if (nMode == 0)
                done({kWriteFailed, "device offline"});
            else if (nMode == 1)
                later.push_back(std::move(done));
            else
                done({});
            return true;
        }
    } field;
    m_Writes.SetFieldWriter(&field);
    auto pEngine = Engine({{"S", "WriteToTag('Dev.T', '1'); WriteToTag('Out', parseFloat(ReadFromTag('Out')) + 1)", 1000}});
    auto refusals = [&] {
        int n = 0;
        for (const std::string& strLine : LogLines())
            n += strLine.find("'Dev.T'") != std::string::npos;
        return n;
    };
    int nCycle = 0;
    for (; nCycle < 3; ++nCycle)
        pEngine->RunDue(m_T0 + nCycle * 1s);
    EXPECT_EQ(Value("Out"), "3"); // the script went on past the refused write
    EXPECT_EQ(refusals(), 1) << LogText();
    field.nMode = 1;
    for (; nCycle < 6; ++nCycle)
        pEngine->RunDue(m_T0 + nCycle * 1s);
    for (WriteCompletion& done : field.later)
        done({kWriteTimedOut, "no answer"});
    EXPECT_EQ(refusals(), 2) << LogText();
    field.nMode = 2;
    pEngine->RunDue(m_T0 + nCycle++ * 1s);
    field.nMode = 0;
    pEngine->RunDue(m_T0 + nCycle++ * 1s);
    EXPECT_EQ(refusals(), 3) << LogText(); // written in between: the next refusal shows again
    m_Writes.SetFieldWriter(nullptr);
}

// A counter in an internal variable goes up once per cycle; a late pass runs a missed cycle once, and the
// next stays on the script's grid.
TEST_F(ScriptTest, CounterCountsCycles) {
    auto pEngine = Engine({{"Counter", "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1)", 1000}});
    const struct {
        std::chrono::milliseconds at;
        const char* pszCounter;
        std::chrono::milliseconds nextDue;
    } kPasses[] = {{0ms, "1", 1000ms}, {999ms, "1", 1000ms}, {1000ms, "2", 2000ms}, {3500ms, "3", 4000ms},
                   {4000ms, "4", 5000ms}};
    for (const auto& pass : kPasses) {
        SCOPED_TRACE(pass.at.count());
        EXPECT_EQ(pEngine->RunDue(m_T0 + pass.at), m_T0 + pass.nextDue);
        EXPECT_EQ(Value("Counter"), pass.pszCounter);
    }
    EXPECT_EQ(LogText(), "");
}

// A script that loops forever is interrupted at its budget (try/catch cannot hold it), logged once while
// it keeps doing so, and the scripts after it still run.
TEST_F(ScriptTest, EndlessLoopIsInterruptedAndTheNextScriptRuns) {
    CScriptLimits limits;
    limits.budget = 100ms;
    auto pEngine = Engine({{"Loop", "var n = 0;\nwhile (true) { n++; }", 1000},
                           {"Stubborn", "while (true) { try { while (true) {} } catch (e) {} }", 1000},
                           {"Counter", "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1)", 1000}},
                          limits);
    pEngine->RunDue(m_T0);
    pEngine->RunDue(m_T0 + 1s);
    EXPECT_EQ(Value("Counter"), "2");
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_EQ(lines[0].rfind("Error: Script 'Loop' line ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Error: Script 'Stubborn' line 1: stopped after its time budget of 100 ms");
    for (const std::string& strLine : lines)
        EXPECT_NE(strLine.find(": stopped after its time budget of 100 ms"), std::string::npos) << strLine;
}

// Built-ins run between two budget checks of the interpreter. One that builds a huge result gets no
// memory once the budget is spent; a string search, a regular expression's matching and a comparison
// of texts, which allocate nothing, check the budget in their loops: all end at the budget too. (A 4 MB
// text searched for a 64 KB pattern that is nearly there takes seconds, a larger text minutes; each of
// the two expressions backtracks for seconds over 27 letters, twice as long with each letter more; the
// sort compares 4 MB texts for seconds.)
TEST_F(ScriptTest, BuiltInsPastTheBudgetAreStopped) {
    CScriptLimits limits;
    limits.budget = 50ms;
    limits.nHeapBytes = std::size_t(1) << 30;
    const std::string strText = "var s = 'a'; for (var i = 0; i < 22; i++) s += s;\n"
                                "var t = s.substring(0, 65536) + 'b';\n";
    const struct {
        const char* pszName;
        std::string strScript;
    } kCases[] = {
        {"Huge", "var x = JSON.stringify(new Array(40000000));\n"},
        {"IndexOf", strText + "var x = s.indexOf(t);"},
        {"LastIndexOf", strText + "var x = s.lastIndexOf(t);"},
        {"Includes", strText + "var x = s.includes(t);"},
        {"Split", strText + "var x = s.split(t);"},
        {"Replace", strText + "var x = s.replace(t, 'x');"},
        {"Caught", strText + "try { var x = s.indexOf(t); } catch (e) {}"},
        {"Backtracking", "var x = /^(?:a+)+$/.test('a'.repeat(27) + '!');"},
        {"Alternatives", "var x = /^(?:a|a)*$/.test('a'.repeat(27) + '!');"},
        {"CaughtExpression", "try { var x = /^(?:a+)+$/.test('a'.repeat(27) + '!'); } catch (e) {}"},
        {"Sort", "var s = 'a'.repeat(1 << 22), t = s + 'b', a = [];\n"
                 "for (var i = 0; i < 4000; i++) a.push(i & 1 ? s : t);\nvar x = a.sort();"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const int nLogFrom = static_cast<int>(m_Frames.Count());
        auto pEngine = Engine({{c.pszName, c.strScript + "\nWriteToTag('Out', 1);", 1000}}, limits);
        Set("Out", "0");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pEngine->RunScript(0), EScriptRun::OverBudget) << LogText(nLogFrom);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(Value("Out"), "0");
        EXPECT_TRUE(std::regex_match(LogText(nLogFrom), std::regex("Error: Script '" + std::string(c.pszName) +
                                                                    "'( line \\d)?: stopped after its time budget of 50 ms\n")))
            << LogText(nLogFrom);
    }
    // The searches still find what they look for.
    auto pEngine = Engine({{"Find", "WriteToTag('Text', 'abcabc'.indexOf('ca') + ',' + 'abcabc'.lastIndexOf('bc') + ',' +"
                                    " 'a--b--c'.split('--').join('') + ',' + 'aXbX'.replace('X', '-') + ',' +"
                                    " 'abc'.includes('bc'));",
                            1000}});
    EXPECT_EQ(pEngine->RunScript(0), EScriptRun::Ok) << LogText();
    EXPECT_EQ(Value("Text"), "2,4,abc,a-bX,true");
}

// With the runtime's own limits, work that keeps the interpreter inside built-ins and allocations still
// ends close to the 500 ms budget (within 1.5x on a quiet machine, see docs/performance.md; bound loosely
// here for a loaded one), also when the script catches the allocations refused once the budget is spent.
TEST_F(ScriptTest, RunsEndNearTheRuntimesBudget) {
    const struct {
        const char* pszName;
        const char* pszScript;
    } kCases[] = {
        {"Loop", "while (true) {}"},
        {"Backtracking", "/^(?:a+)+$/.test('a'.repeat(40) + '!');"},
        {"Doubling", "var s = 'a'; while (true) { try { s += s; } catch (e) { s = 'a'; } }"},
        {"DoublingBesideObjects", "var a = []; for (var i = 0; i < 300000; i++) a.push({v: i});\n"
                                  "var s = 'a'; while (true) { try { s += s; } catch (e) { s = 'a'; } }"},
        {"Compare", "var s = 'a'.repeat(1 << 22), t = s + 'b';\nwhile (true) { if (s > t) break; }"},
        {"Join", "while (true) { try { new Array(50000000).join('x'); } catch (e) {} }"},
        {"Json", "while (true) { try { JSON.stringify(new Array(40000000)); } catch (e) {} }"},
    };
    const CScriptLimits limits;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const int nLogFrom = static_cast<int>(m_Frames.Count());
        auto pEngine = Engine({{c.pszName, c.pszScript, 1000}}, limits);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pEngine->RunScript(0), EScriptRun::OverBudget) << LogText(nLogFrom);
        const auto took = std::chrono::steady_clock::now() - start;
        // Absolute bounds: they hold the runtime's budget near 500 ms as well.
        EXPECT_GE(took, 500ms);
        EXPECT_LT(took, 1500ms);
    }
}

// Sleep waits, but never past the budget of the run.
TEST_F(ScriptTest, SleepIsBoundedByTheBudget) {
    CScriptLimits limits;
    limits.budget = 200ms;
    auto pEngine = Engine({{"Short", "Sleep(20); WriteToTag('Out', 1)", 1000},
                           {"Long", "Sleep(600000); WriteToTag('Out', 2)", 1000}},
                          limits);
    Set("Out", "0");
    EXPECT_EQ(pEngine->RunScript(0), EScriptRun::Ok);
    EXPECT_EQ(Value("Out"), "1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pEngine->RunScript(1), EScriptRun::OverBudget);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s); // not the ten minutes asked for
    EXPECT_EQ(Value("Out"), "1");
}

// Errors are logged with the script's name, the line and the message; a script that does not compile is
// logged at the load and never runs; the others go on.
TEST_F(ScriptTest, ErrorsAreLoggedWithNameAndLine) {
    auto pEngine = Engine({{"Thrower", "var a = 1;\nvar b = 2;\nthrow new Error('boom');", 1000},
                           {"Broken", "var a = 1;\nvar = ;", 1000},
                           {"Undefined", "\n\nnoSuchFunction();", 1000},
                           {"Primitive", "throw 42;", 1000},
                           {"Counter", "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1)", 1000}});
    pEngine->RunDue(m_T0);
    pEngine->RunDue(m_T0 + 1s); // the same errors again: not logged again
    EXPECT_EQ(Value("Counter"), "2");
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u) << LogText();
    EXPECT_EQ(lines[0].rfind("Error: Script 'Broken' line 2: SyntaxError: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; the script does not run"), std::string::npos);
    EXPECT_EQ(lines[1], "Error: Script 'Thrower' line 3: Error: boom");
    EXPECT_EQ(lines[2].rfind("Error: Script 'Undefined' line 3: ReferenceError: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Error: Script 'Primitive': 42");
    EXPECT_EQ(pEngine->RunScript(1), EScriptRun::NotCompiled);
}

// Scripts keep their own variables from cycle to cycle, and never see another script's.
TEST_F(ScriptTest, EachScriptHasAScopeOfItsOwn) {
    auto pEngine = Engine({{"A", "if (typeof n === 'undefined') n = 0;\nn++;\nWriteToTag('Out', n);", 1000},
                           {"B", "WriteToTag('Ticks', typeof n === 'undefined' ? 0 : 1);", 1000}});
    for (int i = 0; i < 3; ++i)
        pEngine->RunDue(m_T0 + i * 1s);
    EXPECT_EQ(Value("Out"), "3");
    EXPECT_EQ(Value("Ticks"), "0");
    EXPECT_EQ(LogText(), "");
}

// setTimeout runs once, setInterval until cleared, both as functions and as code texts, on the clock of
// the passes; a script's live timers are bounded.
TEST_F(ScriptTest, TimersFireAndStop) {
    auto pEngine = Engine(
        {{"Timers",
          "if (typeof id === 'undefined') {\n"
          "  id = setInterval(function () {\n"
          "    WriteToTag('Ticks', parseInt(ReadFromTag('Ticks'), 10) + 1);\n"
          "    if (ReadFromTag('Ticks') == '3') clearInterval(id);\n"
          "  }, 100);\n"
          "  setTimeout(\"WriteToTag('Once', parseInt(ReadFromTag('Once'), 10) + 1)\", 50);\n"
          "}",
          100000}});
    const struct {
        std::chrono::milliseconds at;
        const char* pszTicks;
        const char* pszOnce;
        std::size_t nLive;
    } kPasses[] = {{0ms, "0", "0", 2},   {50ms, "0", "1", 1},  {100ms, "1", "1", 1},
                   {200ms, "2", "1", 1}, {300ms, "3", "1", 0}, {900ms, "3", "1", 0}};
    for (const auto& pass : kPasses) {
        SCOPED_TRACE(pass.at.count());
        pEngine->RunDue(m_T0 + pass.at);
        EXPECT_EQ(Value("Ticks"), pass.pszTicks);
        EXPECT_EQ(Value("Once"), pass.pszOnce);
        EXPECT_EQ(pEngine->LiveTimers(0), pass.nLive);
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(ScriptTest, LiveTimersOfAScriptAreBounded) {
    CScriptLimits limits;
    limits.nMaxTimersPerScript = 5;
    auto pEngine = Engine({{"Many", "for (var i = 0; i < 8; i++) WriteToTag('Out', setTimeout('x = 1', 100000));", 1000}},
                          limits);
    pEngine->RunDue(m_T0);
    pEngine->RunDue(m_T0 + 1s);
    EXPECT_EQ(pEngine->LiveTimers(0), 5u);
    EXPECT_EQ(Value("Out"), "0"); // refused: 0
    EXPECT_EQ(LogText(), "Error: Script 'Many': no further timer started: it has 5 running\n");
}

// A script that takes more memory than the engine has is stopped; the engine keeps running scripts.
TEST_F(ScriptTest, MemoryIsCapped) {
    CScriptLimits limits;
    limits.nHeapBytes = 4u << 20;
    limits.budget = 10s;
    auto pEngine = Engine({{"Hog", "var a = [], s = new Array(1001).join('x');\nwhile (true) a.push(s + a.length);", 1000},
                           {"Counter", "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1)", 1000}},
                          limits);
    pEngine->RunDue(m_T0);
    EXPECT_EQ(Value("Counter"), "1");
    EXPECT_LE(pEngine->HeapBytes(), limits.nHeapBytes);
    EXPECT_EQ(LogText(), "Error: Script 'Hog' line 2: Error: alloc failed\n");
}

// LaunchApp with --allow-launch-app=PROG: the program runs from an argument list, never through a shell,
// so a quoted argument with a blank and shell characters arrives as it is; a program the owner did not
// name is refused, whatever name or link leads to it, and so is one that does not exist.
TEST_F(ScriptTest, LaunchAppStartsOnlyTheProgramsTheOwnerNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strTouch = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("touch"))).canonicalFilePath();
    ASSERT_FALSE(strTouch.isEmpty());
    m_Options.launchPrograms = {strTouch};
    // A link to the named program is that program; a copy of another is not.
    const QString strLink = QDir(dir.path()).filePath(QStringLiteral("link-to-touch"));
    ASSERT_TRUE(QFile::link(strTouch, strLink));
    const QString strCopy = QDir(dir.path()).filePath(QStringLiteral("touch"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("true")), strCopy));
    const std::string strTarget = QDir(dir.path()).filePath(QStringLiteral("a b;$(echo c)")).toStdString();
    const std::string strByLink = QDir(dir.path()).filePath(QStringLiteral("by link")).toStdString();
    auto pEngine = Engine({{"L", "WriteToTag('Out', LaunchApp('touch \"" + strTarget + "\"') ? 1 : 0);\n"
                                 "WriteToTag('Flag', LaunchApp('" + strLink.toStdString() + " \"" + strByLink +
                                     "\"') ? 1 : 0);\n",
                            1000},
                           {"Other", "WriteToTag('Out', LaunchApp('" + strCopy.toStdString() + "') ? 5 : 6);", 1000},
                           {"Missing", "WriteToTag('Out', LaunchApp('no-such-program-here') ? 7 : 8);", 1000}});
    ASSERT_EQ(pEngine->RunScript(0), EScriptRun::Ok) << LogText();
    EXPECT_EQ(Value("Out"), "1");
    EXPECT_EQ(Value("Flag"), "1");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (const std::string& strFile : {strTarget, strByLink})
        while (!QFileInfo::exists(QString::fromStdString(strFile)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(strTarget)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(strByLink)));
    ASSERT_EQ(pEngine->RunScript(1), EScriptRun::Ok) << LogText();
    EXPECT_EQ(Value("Out"), "6");
    ASSERT_EQ(pEngine->RunScript(2), EScriptRun::Ok) << LogText();
    EXPECT_EQ(Value("Out"), "8");
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("Information: Script 'L': LaunchApp started 'touch"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Script 'Other': LaunchApp refused: " + strCopy.toStdString() +
                          " is not among the programs the runtime's owner allowed with --allow-launch-app=PROG"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Script 'Missing': LaunchApp refused: no program no-such-program-here on PATH"),
              std::string::npos)
        << strLog;
}

// Scripts may start programs only when the runtime's command line names them; a bare option is refused,
// so that the next argument (the project) is never taken for the program.
TEST(ScriptCommandLineTest, LaunchAppIsAllowedOnlyForTheNamedPrograms) {
    const QString strTouch = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("touch"))).canonicalFilePath();
    const struct {
        QStringList args;
        QStringList programs; // resolved
        const char* pError;   // in the message; null: accepted
    } kCases[] = {
        {{}, {}, nullptr},
        {{"p.omx"}, {}, nullptr},
        {{"--allow-launch-app=touch", "p.omx", "--allow-launch-app=" + strTouch}, {strTouch}, nullptr},
        {{"--allow-launch-app", "p.omx"}, {}, "--allow-launch-app=PROG"},
        {{"--allow-launch-app="}, {}, "--allow-launch-app=: no program named"},
        {{"--allow-launch-app=no-such-program-here"}, {}, "no program no-such-program-here on PATH"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CRuntimeOptions options;
        QString strError;
        EXPECT_EQ(ParseRuntimeOptions(c.args, options, strError), c.pError == nullptr) << strError.toStdString();
        if (c.pError) {
            EXPECT_TRUE(strError.contains(QLatin1String(c.pError))) << strError.toStdString();
        } else {
            EXPECT_EQ(options.launchPrograms, c.programs);
        }
    }
}

TEST(ScriptCommandLineTest, SplitsIntoArguments) {
    const struct {
        const char* pszLine;
        bool bOk;
        std::vector<std::string> args;
    } kCases[] = {
        {"prog a  b", true, {"prog", "a", "b"}},
        {"  \"my prog\" 'x y' z\\ w", true, {"my prog", "x y", "z w"}},
        {"echo \"a \\\"q\\\" b\" ''", true, {"echo", "a \"q\" b", ""}},
        {"echo ;rm -rf / $(x) `y`", true, {"echo", ";rm", "-rf", "/", "$(x)", "`y`"}},
        {"", false, {}},
        {"   ", false, {}},
        {"\"\" x", false, {}},
        {"prog \"open", false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszLine);
        std::vector<std::string> args;
        std::string strWhy;
        EXPECT_EQ(SplitCommandLine(c.pszLine, args, strWhy), c.bOk) << strWhy;
        if (c.bOk) {
            EXPECT_EQ(args, c.args);
        }
    }
}

TEST(ScriptBcdTest, DecodesByDataType) {
    const struct {
        const char* pszValue;
        int nDataType;
        bool bReversed;
        bool bOk;
        long long nNumber;
    } kCases[] = {
        {"4660", 2, false, true, 1234},    {"4660", 2, true, true, 3412},     {"13330", 2, true, true, 1234},
        {"0", 2, false, true, 0},          {"39321", 2, false, true, 9999}, {"-26215", 3, false, true, 9999},
        {"305419896", 4, false, true, 12345678}, {"2018915346", 5, true, true, 12345678},
        {"4660", 4, true, true, 34120000}, {"4660", 6, false, true, 1234},  {"4660.5", 2, false, false, 0},
        {"65536", 2, false, false, 0},     {"abc", 2, false, false, 0},     {"", 2, false, false, 0},
        {"10", 2, false, false, 0},        {"1e400", 6, false, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszValue) + " type " + std::to_string(c.nDataType) + (c.bReversed ? " R" : ""));
        long long n = -1;
        EXPECT_EQ(DecodeTagBcd(c.pszValue, c.nDataType, c.bReversed, n), c.bOk);
        if (c.bOk) {
            EXPECT_EQ(n, c.nNumber);
        }
    }
}

// ---- The runner's thread ----

template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Timers fire on the runner's own clock and stop when cleared.
TEST_F(ScriptTest, RunnerRunsTimersUntilCleared) {
    CScriptRunner runner(m_Services, m_Wake);
    ASSERT_TRUE(runner.Start({{"Timers",
                               "if (typeof id === 'undefined') id = setInterval(function () {\n"
                               "  WriteToTag('Ticks', parseInt(ReadFromTag('Ticks'), 10) + 1);\n"
                               "  if (ReadFromTag('Ticks') == '3') clearInterval(id);\n"
                               "}, 20);",
                               50}}));
    EXPECT_TRUE(WaitFor([&] { return Value("Ticks") == "3"; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Value("Ticks"), "3");
    runner.Stop();
    EXPECT_EQ(LogText(), "");
}

// A script whose timers each run to the budget gets no more of the runner's thread than its turn: a 1 s
// counter beside 32 such timers still runs at about its cycle, late by at most one budget.
TEST_F(ScriptTest, HoggingTimersLeaveOtherScriptsTheirCycles) {
    CScriptRunner runner(m_Services, m_Wake); // the runtime's limits: 500 ms a run
    ASSERT_TRUE(runner.Start(
        {{"Hog",
          "if (typeof started === 'undefined') {\n"
          "  started = true;\n"
          "  for (var i = 0; i < 32; i++) setInterval(function () { while (true) {} }, 10);\n"
          "}",
          1000},
         {"Counter",
          "var now = Date.now();\n"
          "if (typeof last !== 'undefined') longest = Math.max(typeof longest === 'undefined' ? 0 : longest, now - last);\n"
          "last = now;\n"
          "WriteToTag('Ticks', typeof longest === 'undefined' ? 0 : longest);\n"
          "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1);",
          1000}}));
    std::this_thread::sleep_for(20s);
    runner.Stop();
    EXPECT_GE(std::atoi(Value("Counter").c_str()), 12) << "longest time between two runs: " << Value("Ticks") << " ms";
    // The longest time between two runs: the cycle, one hogging timer's budget, and a loose margin for a
    // loaded machine.
    EXPECT_LT(std::atoi(Value("Ticks").c_str()), 2500) << "runs: " << Value("Counter");
}

// A hand-over replaces the scripts at once: the old ones stop, the new ones start in fresh scopes, and
// the internal variables keep their values.
TEST_F(ScriptTest, HandOverReplacesTheScripts) {
    CScriptRunner runner(m_Services, m_Wake);
    ASSERT_TRUE(runner.Start({{"Old", "n = (typeof n === 'undefined') ? 1 : n + 1; WriteToTag('Out', n);", 20}}));
    ASSERT_TRUE(WaitFor([&] { return std::atoi(Value("Out").c_str()) >= 3; })) << Value("Out") << "\n" << LogText();
    Set("Counter", "41");
    runner.Replace({{"New", "WriteToTag('Once', typeof n === 'undefined' ? 1 : 2);"
                            "WriteToTag('Counter', parseInt(ReadFromTag('Counter'), 10) + 1);",
                     100000}});
    ASSERT_TRUE(WaitFor([&] { return Value("Once") == "1"; }));
    EXPECT_EQ(runner.Loads(), 2);
    const std::string strOut = Value("Out");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Value("Out"), strOut); // the old script runs no more
    EXPECT_EQ(Value("Counter"), "42");
    runner.Stop();
}

// A stop interrupts a script that would run for minutes (its budget is long), also inside a regular
// expression's matching, and ends a Sleep.
TEST_F(ScriptTest, StopInterruptsARunningScript) {
    CScriptLimits limits;
    limits.budget = 600s;
    const struct {
        const char* pszScript;
        const char* pszLog; // null: whatever it logs
    } kCases[] = {{"WriteToTag('Out', 1); while (true) {}", "Error: Script 'Busy' line 1: stopped: the runtime stops\n"},
                  {"WriteToTag('Out', 1); Sleep(600000); WriteToTag('Flag', 1);", nullptr},
                  {"WriteToTag('Out', 1); /^(?:a+)+$/.test('a'.repeat(27) + '!'); WriteToTag('Flag', 1);",
                   "Error: Script 'Busy' line 1: stopped: the runtime stops\n"},
                  {"WriteToTag('Out', 1); /^(?:a|a)*$/.test('a'.repeat(27) + '!'); WriteToTag('Flag', 1);",
                   "Error: Script 'Busy' line 1: stopped: the runtime stops\n"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszScript);
        Set("Out", "0");
        Set("Flag", "0");
        const int nLogFrom = static_cast<int>(m_Frames.Count());
        CScriptRunner runner(m_Services, m_Wake, limits);
        ASSERT_TRUE(runner.Start({{"Busy", c.pszScript, 1000}}));
        ASSERT_TRUE(WaitFor([&] { return Value("Out") == "1"; }));
        const auto start = std::chrono::steady_clock::now();
        runner.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
        EXPECT_EQ(Value("Flag"), "0"); // the run ended at the stop, not after the call
        if (c.pszLog) {
            EXPECT_EQ(LogText(nLogFrom), c.pszLog);
        }
    }
}

// The runtime with its script role runs the sample project's scripts: JS1 sets the heating demand from
// the outdoor temperature, "Counter" counts its runs, "Supply" copies a Modbus value into an internal
// variable; the studio reads them through the web service.
TEST(RuntimeScriptRoleTest, SampleProjectsScriptsRun) {
    InitInstanceRegistry();
    CRuntimeOptions options;
    options.strProject = SampleProject();
    options.nWebPort = 0;
    options.bBacnet = false;
    CRuntimeApp app(options);
    QString strError;
    ASSERT_TRUE(app.Load(QString(), strError)) << strError.toStdString();
    app.AddRole(std::make_unique<CRuntimeProgramRole>(app.Context()));
    auto pHistory = std::make_unique<CHistoryRole>(&app.Context().tags);
    CHistoryRole* pHistoryRole = pHistory.get();
    app.AddRole(std::move(pHistory));
    app.AddRole(std::make_unique<CScriptRole>(app.Context(), pHistoryRole));
    ASSERT_TRUE(app.Start(strError)) << strError.toStdString();
    const std::string strEndpoint = "http://127.0.0.1:" + std::to_string(app.WebPort()) + "/soap";
    const ws::CallOptions quick{2000ms, 2000ms, 2000ms};
    auto value = [&](const std::string& strItem) {
        std::vector<ws::ItemReading> readings;
        EXPECT_EQ(ws::ReadItems(strEndpoint, {strItem}, readings, 0, quick), 0);
        return readings.size() == 1 && readings[0].value ? *readings[0].value : std::string("<none>");
    };
    EXPECT_TRUE(WaitFor([&] { return value("Counter") != "0" && value("HeatingDemand") == "1"; }));
    std::vector<ws::WrittenItem> replied;
    ASSERT_EQ(ws::WriteItem(strEndpoint, "OutdoorTemp", "20", replied, quick), 0);
    EXPECT_TRUE(WaitFor([&] { return value("HeatingDemand") == "0"; }));
    // "Supply" copies the boiler's supply temperature into BoilerSupply (no field engine here: the
    // Modbus tag keeps what is written to it).
    ASSERT_EQ(ws::WriteItem(strEndpoint, "Modbus.COM1.Boiler.SupplyTemp", "64.5", replied, quick), 0);
    EXPECT_TRUE(WaitFor([&] { return value("BoilerSupply") == "64.5"; })) << value("BoilerSupply");
    app.Stop();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
