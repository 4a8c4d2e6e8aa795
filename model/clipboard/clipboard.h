// The project's nodes and tags on the system clipboard, each kind under its own format.
#pragma once

#include "doc.h"

#include <span>

// Puts the node's (or the tags') bytes on the clipboard; false, with the clipboard unchanged, when the
// node has no format.
bool CopyNodeToClipboard(const CNode& node);
bool CopyTagsToClipboard(std::span<CTag* const> tags);
// Pastes what the clipboard holds at the document's selected node (tags into pTagOwner when given). A
// paste that fails leaves the clipboard as it was.
bool PasteFromClipboard(CDoc& doc, CGroup* pTagOwner = nullptr);
// Whether the clipboard holds something that a paste at the selected node would take.
bool CanPasteFromClipboard(const CDoc& doc, bool bTagsOnly = false);
