// What the script methods act on: the runtime's tags, their history, its BACnet objects, its frame log,
// programs of the machine and the clock of a wait. The script engine knows the runtime only through this
// interface; the runtime gives it its tag store and roles (runtime_script_services.h), tests and the fuzz
// target give it fakes. Every call comes from the script engine's thread.
#pragma once

#include <chrono>
#include <string>

// A tag's value as a script reads it.
struct CScriptTagValue {
    std::string strValue; // the text the tag keeps (binary 0 or 1, a state number, a number, a text)
    int nQuality = 0;     // the quality code the web service reports (QUALITY_GOOD, ...)
    int nDataType = 0;    // the tag's data type code (2 Word, 3 Short, 4 DWord, 5 Long, ...)
};

enum class EScriptWrite {
    Written,  // stored, or handed to the field for writing (the field's answer comes later)
    NoSuchTag,
    BadValue, // the text is no value of the tag
    Refused,  // the tag cannot be written now (its channel is stopping or has too many writes waiting)
};

enum class EScriptLog { Information, Error };

enum class EScriptLaunch {
    Started,
    Refused, // the runtime does not allow scripts to start programs
    Failed,  // the command line or the start failed
};

class CScriptServices {
public:
    virtual ~CScriptServices() = default;

    // The tag's value; false when the project has no tag of that item name.
    virtual bool ReadTag(const std::string& strItemName, CScriptTagValue& value) = 0;
    // Writes the value text through the runtime's one write path, without waiting for the field: a
    // write to a field tag is handed to its channel and Written returned; when the field refuses it
    // later, that is logged with the script's name (strScript).
    virtual EScriptWrite WriteTag(const std::string& strItemName, const std::string& strValue,
                                  const std::string& strScript) = 0;
    // Records the tag's present value in the history now; false when there is no such tag.
    virtual bool SaveToHistory(const std::string& strItemName) = 0;

    // The present value of a BACnet object of the runtime; false when the runtime serves no such object
    // (strWhy says why).
    virtual bool GetBacnetValue(int nObjectType, int nInstance, double& dValue, std::string& strWhy) = 0;
    // Writes a present value as a BACnet client's write would: through the tag mapped to the object
    // (as WriteTag).
    // strWhy says why it was not written.
    virtual EScriptWrite SetBacnetValue(int nObjectType, int nInstance, const std::string& strValue,
                                        const std::string& strScript, std::string& strWhy) = 0;

    // A line in the runtime's frame log.
    virtual void Log(EScriptLog level, const std::string& strText) = 0;
    // Starts a program by its command line, without a shell, if the machine's owner allows it. strWhy
    // says why it was refused or failed, or names the process started.
    virtual EScriptLaunch LaunchApp(const std::string& strCommandLine, std::string& strWhy) = 0;
    // Waits; returns early when the runtime stops.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};
