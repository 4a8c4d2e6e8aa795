// The byte layouts of nodes and tags on the clipboard, and the rules applied while reading them back:
// unique names, shifted addresses, ports and station numbers, fresh instance numbers.
#pragma once

#include "binary_io.h"
#include "node.h"

// Clipboard format names, one per kind of content.
inline constexpr char g_cfDriver[] = "application/x-OmDriver";
inline constexpr char g_cfNetWork[] = "application/x-OmNetWork";
inline constexpr char g_cfSerialPort[] = "application/x-OmSerialPort";
inline constexpr char g_cfDevice[] = "application/x-OmDevice";
inline constexpr char g_cfGroup[] = "application/x-OmGroup";
inline constexpr char g_cfItem[] = "application/x-OmItem"; // a 32-bit count, then that many tags

struct CPasteContext {
    // The document's drivers: a pasted driver's name is made unique among them, and a pasted serial
    // channel moves off the ports that their serial channels use. May be null.
    const CNodeList* pDrivers = nullptr;
    // A device itself is pasted (not as part of a channel or driver): its numeric station counts on.
    bool bDeviceFormat = false;
};

// Appends the layout of the tag, or of the node with everything below it (a device's status tag is
// not copied, nor are live values).
void WriteBinary(CBinaryWriter& writer, const CTag& tag);
void WriteBinary(CBinaryWriter& writer, const CNode& node);

// Reads a layout into a fresh object whose owner (a tag) or parent (a node) is already set. Children
// are created, parented and appended. False when the block is damaged; the caller then deletes the
// object, which undoes everything the read did.
bool ReadBinary(CBinaryReader& reader, CTag& tag);
bool ReadBinary(CBinaryReader& reader, CNode& node, const CPasteContext& context);

// The format that the node is copied under; null for a channel of a driver that is neither network
// nor serial.
const char* ClipboardFormatOf(const CNode& node);
