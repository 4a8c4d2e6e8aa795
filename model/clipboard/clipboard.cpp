/*
 * Moves nodes and tags between the model and the system clipboard. Copying has CDoc turn them into
 * bytes and wraps these as MIME data under one format name; pasting hands the clipboard's MIME
 * data to CDoc, which decides what to take.
 */
#include "clipboard.h"

#include "clipboard_io.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

bool Put(const QString& strFormat, const QByteArray& data) {
    QClipboard* pClipboard = QGuiApplication::clipboard();
    // An empty format name is how a node without a format arrives here. Returning before
    // setMimeData keeps the old clipboard content.
    if (!pClipboard || strFormat.isEmpty())
        return false;
    auto* pMime = new QMimeData;
    pMime->setData(strFormat, data);
    pClipboard->setMimeData(pMime); // the clipboard owns it
    return true;
}

} // namespace

bool CopyNodeToClipboard(const CNode& node) {
    QByteArray data;
    const QString strFormat = CDoc::CopyNode(node, data);
    return Put(strFormat, data);
}

bool CopyTagsToClipboard(std::span<CTag* const> tags) {
    if (tags.empty())
        return false;
    return Put(QString::fromLatin1(g_cfItem), CDoc::CopyTags(tags));
}

bool PasteFromClipboard(CDoc& doc, CGroup* pTagOwner) {
    QClipboard* pClipboard = QGuiApplication::clipboard();
    const QMimeData* pMime = pClipboard ? pClipboard->mimeData() : nullptr;
    return pMime && doc.Paste(*pMime, pTagOwner);
}

bool CanPasteFromClipboard(const CDoc& doc, bool bTagsOnly) {
    QClipboard* pClipboard = QGuiApplication::clipboard();
    const QMimeData* pMime = pClipboard ? pClipboard->mimeData() : nullptr;
    return pMime && doc.CanPaste(*pMime, bTagsOnly);
}
