// Makes up to four tags from the input, each field within what a tag list file carries, exports them as
// CSV and imports the file into an empty group: every field the file carries must come back as it was.
#include "doc.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "node.h"
#include "tag.h"
#include "tag_list_file.h"
#include "text_helpers.h"

#include <cstdlib>
#include <memory>

namespace {

// Reads the input from the front; past its end every read gives 0.
class CInput {
public:
    CInput(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    unsigned Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0u; }
    int Int(int nLow, int nHigh) {
        const unsigned nValue = Byte() | Byte() << 8 | Byte() << 16;
        return nLow + static_cast<int>(nValue % static_cast<unsigned>(nHigh - nLow + 1));
    }
    // Up to nMax characters of the 8-bit range, leaving out the excluded ones.
    QString Text(int nMax, QStringView excluded = {}) {
        QString strText;
        for (int n = Int(0, nMax); n > 0; --n) {
            const QChar c(static_cast<char16_t>(Byte()));
            if (!excluded.contains(c))
                strText += c;
        }
        return strText;
    }
    // A number as the file writes it (six significant digits), so that it reads back the same.
    double Number() { return ReadLeadingDouble(FormatDouble(Int(-8000000, 8000000) / 1000.0)); }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

const int OBJECT_TYPES[] = {BACNET_AI,       BACNET_AO,       BACNET_AV,       BACNET_BI,
                            BACNET_BO,       BACNET_BV,       BACNET_MSI_ALIAS, BACNET_MSO_ALIAS,
                            BACNET_MSV_ALIAS, BACNET_MSI,      BACNET_MSO,      BACNET_MSV};

std::unique_ptr<CTag> MakeTag(CInput& in, int nIndex, CGroup& owner) {
    auto pTag = std::make_unique<CTag>();
    pTag->m_pOwner = &owner;
    pTag->m_strName = QString::number(nIndex) + u'_' + in.Text(12, u".");
    pTag->m_strRegisterName = in.Text(8);
    pTag->m_strAddress = in.Text(8);
    pTag->m_nDataType = in.Int(DATA_TYPE_NONE, DATA_TYPE_TIME);
    pTag->m_nBacnetType = OBJECT_TYPES[in.Int(0, static_cast<int>(std::size(OBJECT_TYPES)) - 1)];
    pTag->m_nBacnetAddr = nIndex * 256 + in.Int(0, 255); // no two tags share a slot
    switch (pTag->m_nBacnetType) {
    case BACNET_AI:
    case BACNET_AO:
    case BACNET_AV:
        pTag->m_nUnits = static_cast<quint16>(in.Int(0, 65535));
        break;
    case BACNET_BI:
    case BACNET_BO:
    case BACNET_BV:
        // The two texts share a field, parted by a colon.
        pTag->m_strInactiveText = in.Text(8, u":");
        pTag->m_strActiveText = in.Text(8, u":");
        break;
    default: {
        // So do the state texts; a single one would read as none.
        pTag->m_StateTexts.clear();
        const int nTexts = in.Int(0, 4);
        for (int i = 0; nTexts > 0 && i <= nTexts; ++i)
            pTag->m_StateTexts << in.Text(6, u":");
        break;
    }
    }
    pTag->m_strDescription = in.Text(16);
    // A bit is kept only where the data type has it, and scaling only without a bit and for non-Boolean.
    const int nWidth = pTag->m_nDataType == DATA_TYPE_WORD || pTag->m_nDataType == DATA_TYPE_SHORT ? 16
                       : pTag->m_nDataType == DATA_TYPE_DWORD || pTag->m_nDataType == DATA_TYPE_LONG ? 32
                       : pTag->m_nDataType == DATA_TYPE_NONE                                         ? 65536
                                                                                                      : 0;
    pTag->m_bEnableSubAddr = nWidth > 0 ? in.Int(0, 1) : 0;
    pTag->m_nSubAddress = static_cast<quint16>(pTag->m_bEnableSubAddr ? in.Int(0, nWidth - 1) : in.Int(0, 65535));
    pTag->m_bEnableScaling =
        pTag->m_nDataType != DATA_TYPE_BOOLEAN && !pTag->m_bEnableSubAddr ? in.Int(0, 1) : 0;
    pTag->m_Scaling.m_dMinRawRange = in.Number();
    pTag->m_Scaling.m_dMaxRawRange = in.Number();
    pTag->m_Scaling.m_dMinEngRange = in.Number();
    pTag->m_Scaling.m_dMaxEngRange = in.Number();
    pTag->m_nSaveToHistory = in.Int(-1000, 1000);
    return pTag;
}

bool SameAsWritten(const CTag& a, const CTag& b) {
    bool bSame = a.m_strName == b.m_strName && a.m_strRegisterName == b.m_strRegisterName &&
                 a.m_strAddress == b.m_strAddress && a.m_nDataType == b.m_nDataType &&
                 a.m_nBacnetType == b.m_nBacnetType && a.m_nBacnetAddr == b.m_nBacnetAddr &&
                 a.m_strDescription == b.m_strDescription && a.m_bEnableSubAddr == b.m_bEnableSubAddr &&
                 a.m_nSubAddress == b.m_nSubAddress && a.m_bEnableScaling == b.m_bEnableScaling &&
                 a.m_Scaling.m_dMinRawRange == b.m_Scaling.m_dMinRawRange &&
                 a.m_Scaling.m_dMaxRawRange == b.m_Scaling.m_dMaxRawRange &&
                 a.m_Scaling.m_dMinEngRange == b.m_Scaling.m_dMinEngRange &&
                 a.m_Scaling.m_dMaxEngRange == b.m_Scaling.m_dMaxEngRange &&
                 a.m_nSaveToHistory == b.m_nSaveToHistory;
    switch (a.m_nBacnetType) {
    case BACNET_AI:
    case BACNET_AO:
    case BACNET_AV:
        return bSame && a.m_nUnits == b.m_nUnits;
    case BACNET_BI:
    case BACNET_BO:
    case BACNET_BV:
        return bSame && a.m_strInactiveText == b.m_strInactiveText && a.m_strActiveText == b.m_strActiveText;
    default:
        return bSame && a.m_StateTexts == b.m_StateTexts;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    InitRegistryOnce();
    {
        CDoc doc;
        CDevice* pDevice = AddImportDevice(doc);

        CInput in(pData, nSize);
        std::vector<std::unique_ptr<CTag>> written;
        std::vector<CTag*> tags;
        for (int i = 0, n = in.Int(1, 4); i < n; ++i) {
            written.push_back(MakeTag(in, i, *pDevice));
            tags.push_back(written.back().get());
        }
        auto* pGroup = new CGroup;
        pGroup->m_strName = QStringLiteral("Imported");
        pGroup->m_pParent = pDevice;
        pDevice->m_Children.Add(pGroup);
        CTagImportResult result;
        ImportCsv(doc, *pGroup, CsvFileBytes(tags), &result);
        Check(result.nAdded == static_cast<int>(tags.size()));
        for (const CTag* pTag : tags) {
            const CTag* pRead = pGroup->m_Tags.FindByName(pTag->m_strName);
            Check(pRead && SameAsWritten(*pTag, *pRead));
        }
    }
    DrainEventLog();
    return 0;
}
