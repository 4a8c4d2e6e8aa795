#include "dlg_tag.h"

#include "dialog_helpers.h"
#include "dlg_state_text.h"
#include "num_edit_ctrl.h"
#include "tag_dialog_support.h"

#include "doc.h"
#include "event_log.h"
#include "node.h"
#include "profile.h"
#include "string_table.h"
#include "tag.h"
#include "text_helpers.h"
#include "units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

const char* const kContext = "CDlgTag";

QString Tr(const char* pszText) {
    return QCoreApplication::translate(kContext, pszText);
}

template <typename T> T* Named(T* pWidget, const char* pszId) {
    pWidget->setObjectName(QString::fromLatin1(pszId));
    return pWidget;
}

QString Number(double dValue) {
    return QString::fromLatin1(FormatDouble(dValue));
}

double ProfileDouble(const QString& strSection, const char* pszKey, const char* pszDefault) {
    return ReadLeadingDouble(
        GetProfileString(strSection, QString::fromLatin1(pszKey), QString::fromLatin1(pszDefault)));
}

const QString kAnalogInputSection = QStringLiteral("OBJECT_ANALOG_INPUT");
const QString kBinaryInputSection = QStringLiteral("OBJECT_BINARY_INPUT");

// Walks the tags of a group and its child groups.
template <typename Visit> bool AnyTag(const CGroup& group, Visit visit) {
    for (CTag* pTag : group.m_Tags)
        if (visit(pTag))
            return true;
    for (CNode* pChild : group.m_Children)
        if (AnyTag(*static_cast<const CGroup*>(pChild), visit))
            return true;
    return false;
}

} // namespace

// ---- CTagScalingPage

CTagScalingPage::CTagScalingPage(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("TagScalingPage"));
    m_pBias = Named(new QLineEdit(this), "1008");
    m_pMinEngRange = Named(new QLineEdit(this), "1066");
    m_pMaxEngRange = Named(new QLineEdit(this), "1068");
    m_pMinRawRange = Named(new QLineEdit(this), "1067");
    m_pMaxRawRange = Named(new QLineEdit(this), "1069");
    auto rangeGroup = [this](const char* pszTitle, QLineEdit* pMin, QLineEdit* pMax) {
        auto* pGroup = new QGroupBox(Tr(pszTitle), this);
        auto* pForm = new QFormLayout(pGroup);
        pForm->addRow(Tr("Min:"), pMin);
        pForm->addRow(Tr("Max:"), pMax);
        return pGroup;
    };
    auto* pOffset = new QFormLayout;
    pOffset->addRow(Tr("Offset:"), m_pBias);
    auto* pRanges = new QHBoxLayout;
    pRanges->addWidget(rangeGroup("Raw Data", m_pMinRawRange, m_pMaxRawRange));
    pRanges->addWidget(rangeGroup("Engineer Data", m_pMinEngRange, m_pMaxEngRange));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRanges);
    pLayout->addLayout(pOffset);
    pLayout->addStretch(1);
    for (QLineEdit* pEdit : {m_pBias, m_pMinEngRange, m_pMaxEngRange, m_pMinRawRange, m_pMaxRawRange})
        connect(pEdit, &QLineEdit::textEdited, this, [this] { m_bModified = true; });
    ShowValues();
}

void CTagScalingPage::ShowValues() {
    m_pBias->setText(Number(m_dBias));
    m_pMinEngRange->setText(Number(m_dMinEngRange));
    m_pMaxEngRange->setText(Number(m_dMaxEngRange));
    m_pMinRawRange->setText(Number(m_dMinRawRange));
    m_pMaxRawRange->setText(Number(m_dMaxRawRange));
}

bool CTagScalingPage::TakeValues() {
    double values[5];
    QLineEdit* edits[5] = {m_pBias, m_pMinEngRange, m_pMaxEngRange, m_pMinRawRange, m_pMaxRawRange};
    for (int i = 0; i < 5; ++i) {
        bool bOk = false;
        values[i] = edits[i]->text().trimmed().toDouble(&bOk);
        if (!bOk) {
            Refuse(this, IDS_ENTER_NUMBER);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
    }
    m_dBias = values[0];
    m_dMinEngRange = values[1];
    m_dMaxEngRange = values[2];
    m_dMinRawRange = values[3];
    m_dMaxRawRange = values[4];
    return true;
}

// ---- CDlgTag: construction

CDlgTag::CDlgTag(CGroup* pParent, QWidget* pParentWnd, CTag* pInto)
    : QDialog(pParentWnd), m_pParent(pParent), m_pInto(pInto) {
    const QString S = ProfileSection();
    const CDriver* pDriver = Driver();
    const int nCount = pDriver ? static_cast<int>(pDriver->m_Registers.size()) : 0;
    const int nRegisterID = GetProfileInt(S, QStringLiteral("RegisterID"), 0);
    m_nRegisterIndex = nCount;
    for (int i = 0; i < nCount; ++i)
        if (pDriver->m_Registers[i].m_nRegID == nRegisterID) {
            m_nRegisterIndex = i;
            break;
        }
    const CRegisterDef* pDef =
        nCount == 0 ? nullptr : &pDriver->m_Registers[std::min(m_nRegisterIndex, nCount - 1)];

    m_strName = GetProfileString(S, QStringLiteral("TagName"), QStringLiteral("Tag_1"));
    m_strAddress = GetProfileString(S, QStringLiteral("RegisterAddress"), QString());
    const QString kDataType = QStringLiteral("DataType"), kObjType = QStringLiteral("ObjType"),
                  kInstance = QStringLiteral("InstanceNum");
    if (!pDef) {
        m_nDataType = GetProfileInt(S, kDataType, 1);
        m_nObjectType = GetProfileInt(S, kObjType, BACNET_AI);
        m_nInstance = GetProfileInt(S, kInstance, 0);
    } else if (pDef->m_bIsDigital) {
        m_nDataType = DATA_TYPE_BOOLEAN;
        m_nObjectType = pDef->m_bWritable ? GetProfileInt(S, kObjType, BACNET_BV) : BACNET_BI;
        m_nInstance = GetProfileInt(pDef->m_bWritable ? S : kBinaryInputSection, kInstance, 0);
    } else {
        m_nDataType = GetProfileInt(S, kDataType, DATA_TYPE_WORD);
        m_nObjectType = pDef->m_bWritable ? GetProfileInt(S, kObjType, BACNET_AV) : BACNET_AI;
        m_nInstance = GetProfileInt(pDef->m_bWritable ? S : kAnalogInputSection, kInstance, 0);
    }
    m_bEnableSubAddr = GetProfileInt(S, QStringLiteral("EnableSubAddress"), 0) != 0;
    m_nSubAddress = GetProfileInt(S, QStringLiteral("SubAddress"), 0);
    m_bEnableScaling = GetProfileInt(S, QStringLiteral("EnableScaling"), 0) != 0;
    m_dBias = ProfileDouble(S, "Bias", "0.0");
    m_dMinRawRange = ProfileDouble(S, "minRawRange", "0.0");
    m_dMaxRawRange = ProfileDouble(S, "maxRawRange", "10.0");
    m_dMinEngRange = ProfileDouble(S, "minEngRange", "0.0");
    m_dMaxEngRange = ProfileDouble(S, "maxEngRange", "1.0");
    m_nHistory = GetProfileInt(S, QStringLiteral("Save2History"), 0);
    m_nUnits = GetProfileInt(S, QStringLiteral("Units"), UNITS_NO_UNITS);
    m_strActiveText = GetProfileString(S, QStringLiteral("ActiveText"), QStringLiteral("On"));
    m_strInactiveText = GetProfileString(S, QStringLiteral("InactiveText"), QStringLiteral("Off"));
    m_StateTexts = ReadProfileStateTexts(S);
    CreateSheet();
    CreateControls();
    InitDialog();
}

CDlgTag::CDlgTag(CTag* pTag, QWidget* pParentWnd)
    : QDialog(pParentWnd), m_pTag(pTag), m_pParent(pTag->m_pOwner) {
    const CDriver* pDriver = Driver();
    const int nCount = pDriver ? static_cast<int>(pDriver->m_Registers.size()) : 0;
    m_nRegisterIndex = nCount;
    for (int i = 0; i < nCount; ++i)
        if (pDriver->m_Registers[i].m_nRegID == pTag->m_nRegisterID) {
            m_nRegisterIndex = i;
            break;
        }
    m_strName = pTag->m_strName;
    m_strAddress = pTag->m_strAddress;
    m_nDataType = pTag->m_nDataType;
    m_nObjectType = pTag->m_nBacnetType;
    m_nInstance = pTag->m_nBacnetAddr;
    m_bEnableSubAddr = pTag->m_bEnableSubAddr != 0;
    m_nSubAddress = pTag->m_nSubAddress;
    m_bEnableScaling = pTag->m_bEnableScaling != 0;
    m_dBias = pTag->m_Scaling.m_dBias;
    m_dMinRawRange = pTag->m_Scaling.m_dMinRawRange;
    m_dMaxRawRange = pTag->m_Scaling.m_dMaxRawRange;
    m_dMinEngRange = pTag->m_Scaling.m_dMinEngRange;
    m_dMaxEngRange = pTag->m_Scaling.m_dMaxEngRange;
    m_strDescription = pTag->m_strDescription;
    m_nHistory = pTag->m_nSaveToHistory;
    m_nUnits = pTag->m_nUnits;
    m_StateTexts = pTag->m_StateTexts;
    m_strActiveText = pTag->m_strActiveText;
    m_strInactiveText = pTag->m_strInactiveText;
    CreateSheet();
    CreateControls();
    InitDialog();
}

CDlgTag::~CDlgTag() = default;

CDriver* CDlgTag::Driver() const {
    return m_pParent ? m_pParent->GetDriver() : nullptr;
}

QString CDlgTag::ProfileSection() const {
    const CDriver* pDriver = Driver();
    return pDriver && !pDriver->m_strPluginName.isEmpty() ? pDriver->m_strPluginName : QStringLiteral("Tag");
}

void CDlgTag::CreateSheet() {
    m_pSheet = new QDialog(this);
    m_pSheet->setObjectName(QStringLiteral("TagProcessSettings"));
    m_pSheet->setWindowTitle(LoadString(IDS_TAG_PROCESS_SETTINGS));
    auto* pTabs = new QTabWidget(m_pSheet);
    m_pScalingPage = new CTagScalingPage(pTabs);
    pTabs->addTab(m_pScalingPage, Tr("Conversion"));
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_pSheet);
    pButtons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    connect(pButtons, &QDialogButtonBox::accepted, m_pSheet, [this] {
        if (m_pScalingPage->TakeValues())
            m_pSheet->accept();
    });
    connect(pButtons, &QDialogButtonBox::rejected, m_pSheet, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(m_pSheet);
    pLayout->addWidget(pTabs);
    pLayout->addWidget(pButtons);
}

void CDlgTag::CreateControls() {
    setObjectName(QStringLiteral("DlgTag"));
    setWindowTitle(Tr("Tag Properties"));
    m_pName = Named(new QLineEdit(this), "1020");
    m_pName->setMaxLength(32);
    m_pDescription = Named(new QLineEdit(this), "1051");
    m_cbRegister = Named(new QComboBox(this), "1022");
    m_pAddress = Named(new QLineEdit(this), "1021");
    m_cbDataType = Named(new QComboBox(this), "1032");
    m_pMaskValue = Named(new QCheckBox(Tr("Mask Value"), this), "1000");
    m_pBitLabel = Named(new QLabel(Tr("Bit:"), this), "1001");
    m_cbBit = Named(new QComboBox(this), "1033");
    m_pEnable = Named(new QCheckBox(Tr("Enable"), this), "1009");
    m_pScaling = Named(new QLabel(this), "1034");
    m_pScaling->setWordWrap(true);
    m_pScaling->setMinimumHeight(m_pScaling->fontMetrics().height() * 2);
    m_pSetting = Named(new QPushButton(Tr("Setting..."), this), "1030");
    m_cbObjectType = Named(new QComboBox(this), "1010");
    // The instance: digits only, limited to the registry's slots with up-down arrows beside it.
    QWidget* pInstanceField = nullptr;
    m_pInstance =
        MakeNumberField(this, QStringLiteral("1056"), 0, BACNET_INSTANCE_COUNT - 1, 1, &pInstanceField);
    m_pUnitLabel = Named(new QLabel(Tr("Unit:"), this), "1003");
    m_cbUnits = Named(new QComboBox(this), "1011");
    m_pStateText = Named(new QPushButton(Tr("State Text..."), this), "1031");
    m_cbUnits->setMinimumContentsLength(24);
    m_cbUnits->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (QPushButton* p : {m_pSetting, m_pStateText})
        p->setAutoDefault(false);

    auto* pGeneral = new QFormLayout;
    pGeneral->addRow(Tr("Name:"), m_pName);
    pGeneral->addRow(Tr("Description:"), m_pDescription);

    auto* pRegister = new QGroupBox(Tr("Register"), this);
    auto* pRegisterForm = new QGridLayout(pRegister);
    pRegisterForm->addWidget(new QLabel(Tr("Register Type:"), pRegister), 0, 0);
    pRegisterForm->addWidget(m_cbRegister, 0, 1, 1, 3);
    pRegisterForm->addWidget(new QLabel(Tr("Address:"), pRegister), 1, 0);
    pRegisterForm->addWidget(m_pAddress, 1, 1, 1, 3);
    pRegisterForm->addWidget(new QLabel(Tr("Data Type:"), pRegister), 2, 0);
    pRegisterForm->addWidget(m_cbDataType, 2, 1, 1, 3);
    pRegisterForm->addWidget(m_pMaskValue, 3, 1);
    pRegisterForm->addWidget(m_pBitLabel, 3, 2, Qt::AlignRight);
    pRegisterForm->addWidget(m_cbBit, 3, 3);
    pRegisterForm->setColumnStretch(1, 1);

    auto* pScaling = new QGroupBox(Tr("Scaling"), this);
    auto* pScalingLayout = new QGridLayout(pScaling);
    pScalingLayout->addWidget(m_pEnable, 0, 0);
    pScalingLayout->addWidget(m_pSetting, 0, 2);
    pScalingLayout->addWidget(m_pScaling, 1, 0, 1, 3);
    pScalingLayout->setColumnStretch(1, 1);

    auto* pBacnet = new QGroupBox(Tr("BACnet Object"), this);
    auto* pBacnetForm = new QGridLayout(pBacnet);
    pBacnetForm->addWidget(new QLabel(Tr("Object Type:"), pBacnet), 0, 0);
    pBacnetForm->addWidget(m_cbObjectType, 0, 1);
    pBacnetForm->addWidget(new QLabel(Tr("Instance:"), pBacnet), 1, 0);
    pBacnetForm->addWidget(pInstanceField, 1, 1);
    // The units and the state-text button share one place.
    auto* pUnitsRow = new QWidget(pBacnet);
    auto* pUnitsLayout = new QHBoxLayout(pUnitsRow);
    pUnitsLayout->setContentsMargins(0, 0, 0, 0);
    pUnitsLayout->addWidget(m_pUnitLabel);
    pUnitsLayout->addWidget(m_cbUnits, 1);
    pUnitsLayout->addWidget(m_pStateText);
    pUnitsLayout->addStretch(0);
    pBacnetForm->addWidget(pUnitsRow, 2, 0, 1, 2);
    pBacnetForm->setColumnStretch(1, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    pButtons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CDlgTag::OnOK);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGeneral);
    pLayout->addWidget(pRegister);
    pLayout->addWidget(pScaling);
    pLayout->addWidget(pBacnet);
    pLayout->addStretch(1);
    pLayout->addWidget(pButtons);

    connect(m_pMaskValue, &QCheckBox::clicked, this, [this](bool bChecked) {
        m_bEnableSubAddr = bChecked;
        OnMaskValue();
    });
    connect(m_cbDataType, &QComboBox::activated, this, &CDlgTag::OnDataTypeChange);
    connect(m_pEnable, &QCheckBox::clicked, this, [this](bool bChecked) {
        m_bEnableScaling = bChecked;
        OnEnableScaling();
    });
    connect(m_pSetting, &QPushButton::clicked, this, &CDlgTag::OnSetting);
    connect(m_cbObjectType, &QComboBox::activated, this, &CDlgTag::OnObjectTypeChange);
    connect(m_pStateText, &QPushButton::clicked, this, &CDlgTag::OnStateText);
}

void CDlgTag::InitDialog() {
    if (const CDriver* pDriver = Driver())
        for (const CRegisterDef& def : pDriver->m_Registers)
            m_cbRegister->addItem(def.m_strRegName);
    m_cbRegister->setCurrentIndex(m_nRegisterIndex < m_cbRegister->count() ? m_nRegisterIndex : -1);
    FillDataTypeCombo(*m_cbDataType, m_nDataType);
    m_pMaskValue->setChecked(m_bEnableSubAddr);
    OnDataTypeChange();
    OnMaskValue();
    FillUnitsCombo(*m_cbUnits, m_nUnits);
    FillObjectTypeCombo(*m_cbObjectType, m_nObjectType);
    OnObjectTypeChange();
    m_pSetting->setEnabled(m_bEnableScaling);
    ShowScalingText();
    m_pName->setText(m_strName);
    m_pAddress->setText(m_strAddress);
    m_pInstance->SetValue(m_nInstance);
    m_pDescription->setText(m_strDescription);
    m_pEnable->setChecked(m_bEnableScaling);
}

// ---- CDlgTag: the rules of the controls

void CDlgTag::ShowScalingText() {
    m_strScaling.clear();
    if (m_bEnableScaling)
        m_strScaling = FormatMessage(LoadString(IDS_SCALING_TEXT),
                                     {Number(m_dBias), Number(m_dMinRawRange), Number(m_dMaxRawRange),
                                      Number(m_dMinEngRange), Number(m_dMaxEngRange)})
                           .trimmed();
    m_pScaling->setText(m_strScaling);
}

void CDlgTag::OnDataTypeChange() {
    if (m_cbDataType->currentIndex() >= 0)
        m_nDataType = m_cbDataType->currentData().toInt();
    auto showMask = [this](bool bShow) {
        m_pMaskValue->setVisible(bShow);
        m_pBitLabel->setVisible(bShow);
        m_cbBit->setVisible(bShow);
    };
    auto fillBits = [this, &showMask](int nBits) {
        showMask(true);
        m_cbBit->clear();
        for (int i = 0; i < nBits; ++i)
            m_cbBit->addItem(QString::number(i));
        if (m_nSubAddress >= nBits)
            m_nSubAddress = 0;
        m_cbBit->setCurrentIndex(m_nSubAddress);
        m_pEnable->setEnabled(true);
    };
    switch (m_nDataType) {
    case DATA_TYPE_BOOLEAN:
    case DATA_TYPE_STRING:
    case DATA_TYPE_TIME:
        m_bEnableSubAddr = false;
        m_pMaskValue->setChecked(false);
        showMask(false);
        DisableScaling();
        break;
    case DATA_TYPE_WORD:
    case DATA_TYPE_SHORT:
        fillBits(16);
        break;
    case DATA_TYPE_DWORD:
    case DATA_TYPE_LONG:
        fillBits(32);
        break;
    case DATA_TYPE_NONE:
    case DATA_TYPE_FLOAT:
    case DATA_TYPE_DOUBLE:
        m_bEnableSubAddr = false;
        m_pMaskValue->setChecked(false);
        showMask(false);
        m_pEnable->setEnabled(true);
        break;
    default:
        break;
    }
}

void CDlgTag::DisableScaling() {
    m_bEnableScaling = false;
    m_pEnable->setChecked(false);
    m_pSetting->setEnabled(false);
    ShowScalingText();
    m_pEnable->setEnabled(false);
}

void CDlgTag::OnMaskValue() {
    m_pBitLabel->setEnabled(m_bEnableSubAddr);
    m_cbBit->setEnabled(m_bEnableSubAddr);
    if (m_bEnableSubAddr) {
        DisableScaling();
    } else {
        m_pEnable->setEnabled(true);
    }
}

void CDlgTag::OnObjectTypeChange() {
    m_nObjectType = m_cbObjectType->currentIndex();
    const bool bTexts = UsesBinaryTexts(m_nObjectType) || UsesStateTexts(m_nObjectType);
    m_pUnitLabel->setVisible(!bTexts);
    m_cbUnits->setVisible(!bTexts);
    m_pStateText->setVisible(bTexts);
}

void CDlgTag::OnEnableScaling() {
    m_pSetting->setEnabled(m_bEnableScaling);
    ShowScalingText();
}

void CDlgTag::OnSetting() {
    m_pScalingPage->m_dBias = m_dBias;
    m_pScalingPage->m_dMinRawRange = m_dMinRawRange;
    m_pScalingPage->m_dMaxRawRange = m_dMaxRawRange;
    m_pScalingPage->m_dMinEngRange = m_dMinEngRange;
    m_pScalingPage->m_dMaxEngRange = m_dMaxEngRange;
    m_pScalingPage->ShowValues();
    if (m_pSheet->exec() != QDialog::Accepted)
        return;
    m_dBias = m_pScalingPage->m_dBias;
    m_dMinRawRange = m_pScalingPage->m_dMinRawRange;
    m_dMaxRawRange = m_pScalingPage->m_dMaxRawRange;
    m_dMinEngRange = m_pScalingPage->m_dMinEngRange;
    m_dMaxEngRange = m_pScalingPage->m_dMaxEngRange;
    m_bScalingSet = true;
    ShowScalingText();
}

void CDlgTag::OnStateText() {
    m_nObjectType = m_cbObjectType->currentIndex();
    EditStateTexts(this, m_nObjectType, m_pName->text(), m_strInactiveText, m_strActiveText, m_StateTexts);
}

// ---- CDlgTag: OK

bool CDlgTag::AddressTaken(int nRegisterID, const QString& strAddress) const {
    const CGroup* pDevice = m_pParent->GetDevice();
    if (!pDevice)
        pDevice = m_pParent;
    return AnyTag(*pDevice, [&](const CTag* pOther) {
        return pOther != m_pTag && pOther->m_nRegisterID == nRegisterID &&
               pOther->m_strAddress.compare(strAddress, Qt::CaseInsensitive) == 0;
    });
}

void CDlgTag::OnOK() {
    // The instance field takes 0..1023 only; it limits what is typed when it is left, but OK can come
    // while it still has the focus (Enter) or after its text was set from outside.
    if (!CheckNumberRange(this, m_pInstance))
        return;
    m_nInstance = m_pInstance->GetValue();
    m_strName = m_pName->text();
    m_strAddress = m_pAddress->text();
    m_strDescription = m_pDescription->text();
    m_bEnableSubAddr = m_pMaskValue->isChecked();
    m_bEnableScaling = m_pEnable->isChecked();
    m_nObjectType = m_cbObjectType->currentIndex();
    m_nRegisterIndex = m_cbRegister->currentIndex();

    if (m_strName.isEmpty())
        return Refuse(this, IDS_INPUT_TAG_NAME), m_pName->setFocus();
    if (m_strName.contains(u'.'))
        return Refuse(this, IDS_NAME_WITH_DOTS), m_pName->setFocus();
    const CDriver* pDriver = Driver();
    if (!pDriver || m_nRegisterIndex < 0 || m_nRegisterIndex >= static_cast<int>(pDriver->m_Registers.size()))
        return Refuse(this, IDS_SELECT_REGISTER_TYPE), m_cbRegister->setFocus();
    const CRegisterDef& def = pDriver->m_Registers[m_nRegisterIndex];
    m_nSubAddress = std::max(m_cbBit->currentIndex(), 0);
    m_nDataType = SelectedCode(*m_cbDataType, m_nDataType);
    m_nUnits = SelectedCode(*m_cbUnits, m_nUnits);
    if (m_nObjectType >= BACNET_MSI_ALIAS && m_nObjectType <= BACNET_MSV_ALIAS && m_StateTexts.isEmpty())
        return Refuse(this, IDS_SETUP_MULTISTATE_TEXT);
    const CTag* pSameName = m_pParent->m_Tags.FindByName(m_strName);
    if (pSameName && pSameName != m_pTag)
        return Refuse(this, IDS_NAME_EXISTS), m_pName->setFocus();
    if (!m_bEnableSubAddr && AddressTaken(def.m_nRegID, m_strAddress))
        return Refuse(this, IDS_ADDRESS_EXISTS), m_pAddress->setFocus();

    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        CTag* pTag = m_pTag;
        if (pTag) {
            pTag->ReleaseInstance();
        } else {
            pTag = m_pInto ? m_pInto : new CTag;
            pTag->m_pOwner = m_pParent;
        }
        pTag->m_strName = m_strName;
        pTag->m_nRegisterID = def.m_nRegID;
        pTag->m_strRegisterName = def.m_strRegName;
        pTag->m_bDigital = def.m_bIsDigital;
        pTag->m_bWritable = def.m_bWritable;
        pTag->m_strAddress = m_strAddress;
        pTag->m_nDataType = m_nDataType;
        pTag->m_bEnableSubAddr = m_bEnableSubAddr ? 1 : 0;
        pTag->m_nSubAddress = static_cast<quint16>(m_nSubAddress);
        pTag->m_nBacnetType = m_nObjectType;
        pTag->m_nBacnetAddr = m_nInstance;
        pTag->m_strDescription = m_strDescription;
        pTag->m_bEnableScaling = m_bEnableScaling ? 1 : 0;
        pTag->m_nSaveToHistory = m_nHistory;
        pTag->m_nUnits = static_cast<quint16>(m_nUnits);
        pTag->m_StateTexts = m_StateTexts;
        pTag->m_strActiveText = m_strActiveText;
        pTag->m_strInactiveText = m_strInactiveText;
        pTag->AssignInstance();

        const QString strItem = pTag->GetItemName();
        if (pTag->m_bEnableSubAddr) {
            const int nBits = (m_nDataType == DATA_TYPE_WORD || m_nDataType == DATA_TYPE_SHORT)   ? 16
                              : (m_nDataType == DATA_TYPE_DWORD || m_nDataType == DATA_TYPE_LONG) ? 32
                                                                                                  : 0;
            if (nBits == 0) {
                pTag->m_bEnableSubAddr = 0;
                pTag->m_nSubAddress = 0;
            } else if (pTag->m_nSubAddress >= nBits) {
                pTag->m_nSubAddress = static_cast<quint16>(nBits - 1);
                LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_MASKBIT_OVERFLOW), {strItem}));
            }
        } else {
            pTag->m_nSubAddress = 0;
        }
        if (pTag->m_bEnableScaling && (m_nDataType == DATA_TYPE_BOOLEAN || pTag->m_bEnableSubAddr)) {
            pTag->m_bEnableScaling = 0;
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_SCALE_ERROR), {strItem}));
        }
        pTag->m_Scaling.m_dBias = m_dBias;
        pTag->m_Scaling.m_dMinRawRange = m_dMinRawRange;
        pTag->m_Scaling.m_dMaxRawRange = m_dMaxRawRange;
        pTag->m_Scaling.m_dMinEngRange = m_dMinEngRange;
        pTag->m_Scaling.m_dMaxEngRange = m_dMaxEngRange;
        m_pTag = pTag;
    }
    WriteProfile(def.m_nRegID);
    QDialog::accept();
}

void CDlgTag::WriteProfile(int nRegisterID) const {
    const QString S = ProfileSection();
    WriteProfileString(S, QStringLiteral("TagName"), m_strName);
    WriteProfileInt(S, QStringLiteral("RegisterID"), nRegisterID);
    WriteProfileString(S, QStringLiteral("RegisterAddress"), m_strAddress);
    WriteProfileInt(S, QStringLiteral("DataType"), m_nDataType);
    WriteProfileInt(S, QStringLiteral("EnableSubAddress"), m_bEnableSubAddr ? 1 : 0);
    WriteProfileInt(S, QStringLiteral("SubAddress"), m_nSubAddress);
    WriteProfileInt(S, QStringLiteral("Save2History"), m_nHistory);
    WriteProfileInt(S, QStringLiteral("Units"), m_nUnits);
    if (m_bScalingSet) {
        WriteProfileString(S, QStringLiteral("Bias"), Number(m_dBias));
        WriteProfileString(S, QStringLiteral("minRawRange"), Number(m_dMinRawRange));
        WriteProfileString(S, QStringLiteral("maxRawRange"), Number(m_dMaxRawRange));
        WriteProfileString(S, QStringLiteral("minEngRange"), Number(m_dMinEngRange));
        WriteProfileString(S, QStringLiteral("maxEngRange"), Number(m_dMaxEngRange));
    }
    const QString kInstance = QStringLiteral("InstanceNum");
    if (IsAnalogType(m_nObjectType)) {
        WriteProfileInt(kAnalogInputSection, kInstance, m_nInstance);
    } else if (UsesBinaryTexts(m_nObjectType)) {
        WriteProfileInt(S, QStringLiteral("ObjType"), m_nObjectType);
        WriteProfileInt(S, kInstance, m_nInstance);
        WriteProfileString(S, QStringLiteral("ActiveText"), m_strActiveText);
        WriteProfileString(S, QStringLiteral("InactiveText"), m_strInactiveText);
    } else if (UsesStateTexts(m_nObjectType)) {
        WriteProfileInt(S, QStringLiteral("ObjType"), m_nObjectType);
        WriteProfileInt(S, kInstance, m_nInstance);
        WriteProfileStateTexts(S, m_StateTexts);
    }
}
