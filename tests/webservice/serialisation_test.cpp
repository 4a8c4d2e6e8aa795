// Writing and reading the messages and types of the gateway web service through string streams.

#include "WireHelpers.h"
#include "XmlDaServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Declares the prefix xsi on the element itself. Two bodies below put it in by hand, one for
// xsi:nil and one for xsi:type.
constexpr const char* kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// ---------------------------------------------------------------------------------------------
// Every class: a default object written, read back and written again gives the same bytes.
// ---------------------------------------------------------------------------------------------

template <class T> void ExpectDefaultRoundTrip() {
    // One test runs this for many types, so the trace has to say which one failed; the line number
    // would be the same for all. The name comes from typeid and may be mangled.
    SCOPED_TRACE(typeid(T).name());
    // A const object without an initialiser compiles only if the class has a constructor of its
    // own or defaults for its members, so a plain struct with unset numbers would not get past the
    // compiler.
    const T original;
    std::string written = wire::Body(original, "Element");
    // A failed write is recognised by a text that begins with "error". With position 0, rfind
    // looks at the start alone, so the word further on does no harm. ASSERT leaves this type here,
    // since reading such a text back would tell nothing.
    ASSERT_EQ(written.rfind("error", 0), std::string::npos) << written;
    // Declared before the object that is read and so destroyed after it: what the object points to
    // in the context is still there when it is written again.
    auto ctx = wire::Context();
    T read;
    ASSERT_EQ(wire::Read(ctx.get(), written, "Element", read), SOAP_OK) << written;
    // An absent literal value is written as an empty element, which reads back as an empty text.
    std::string again = wire::Body(read, "Element");
    // Brings the first text into the form of the second: a null literal is written in the short
    // form of 8 characters, an empty text as a start tag and an end tag. The loop ends because the
    // replacement does not contain what is searched for.
    for (std::size_t at; (at = written.find("<Value/>")) != std::string::npos;)
        written.replace(at, 8, "<Value></Value>");
    EXPECT_EQ(again, written);
}

// The fold over the comma runs the types one after the other in the order given. A failed ASSERT
// returns from the function of that one type, so the types after it are still checked.
template <class... T> void ExpectDefaultsRoundTrip() {
    (ExpectDefaultRoundTrip<T>(), ...);
}

// Covers the classes with their default values; filled members are covered by the tables and tests
// further down.
TEST(Serialisation, EveryClassRoundTripsItsDefaults) {
    // Gateway data types.
    ExpectDefaultsRoundTrip<SystemTime, TagList, SQLQuery, HistoryItem, HistoryItemList, HistoryQuery,
                            BrowserItem, BrowserItemList, AlarmItem, AlarmItemList, SerialPort,
                            SerialPortList, NetWork, NetWorkList, Memory, FirmWare, User, UserList, Timer,
                            TimerList>();
    // OPC XML-DA data types.
    ExpectDefaultsRoundTrip<RequestOptions, ReplyBase, OPCError, ReadRequestItem, ReadRequestItemList,
                            OPCQuality, ItemValue, ReplyItemList, WriteRequestItemList, ItemProperty,
                            BrowseElement, ItemIdentifier, PropertyReplyList, ServerStatus,
                            SubscribeRequestItem, SubscribeRequestItemList, SubscribeItemValue,
                            SubscribeReplyItemList, SubscribePolledRefreshReplyItemList>();
    // Array types and base64 data.
    ExpectDefaultsRoundTrip<ArrayOfDouble, ArrayOfFloat, ArrayOfLong, ArrayOfUnsignedInt, ArrayOfInt,
                            ArrayOfString, ArrayOfUnsignedShort, ArrayOfShort, ArrayOfAnyType,
                            ArrayOfDateTime, ArrayOfDecimal, ArrayOfBoolean, ArrayOfByte, ArrayOfUnsignedLong,
                            xsd__base64Binary>();
    // The sixty message classes.
#define ROUND_TRIP_OPERATION(op) ExpectDefaultsRoundTrip<::op, ::op##Response>();
    // The list is a macro that applies its argument to each operation name. Each name yields two
    // classes, the request and the one with Response added, so an operation added to the list is
    // covered here without further change. The leading :: takes the classes from the global
    // namespace.
    OMBRELUX_XMLDA_OPERATIONS(ROUND_TRIP_OPERATION)
#undef ROUND_TRIP_OPERATION
}

// ---------------------------------------------------------------------------------------------
// What requests look like on the wire.
// ---------------------------------------------------------------------------------------------

struct WrittenCase {
    // Becomes the last part of the gtest name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    // Run inside the test and not when the table is built, so the objects a case needs exist just
    // while its text is written.
    std::function<std::string()> write;
    // The exact bytes, including attribute order and the form of empty elements. A text that means
    // the same in XML but is spelt otherwise fails.
    const char* expected;
};

class Written : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(Written, Bytes) {
    EXPECT_EQ(GetParam().write(), GetParam().expected);
}

// Message members point to strings instead of holding them, so the texts need a place that
// outlives the writing. They are shared by several cases and not const, so a case must leave them
// as they are.
std::string s_path1 = "OPC.Channel1.Device1.Temperature";
// Holds a letter outside ASCII, which has to go out as it is and not as a character reference.
std::string s_path2 = "OPC.Channel1.Device1.Grün";
std::string s_zero = "0", s_one = "1";
// An empty text is not the same as a null pointer: for this one the attribute is written with
// nothing between its quotes, for null it is left out.
std::string s_empty;
std::string s_lintmoor = "Lintmoor";
std::string s_netName = "NetWork1", s_ip = "192.0.2.10";

// A read of two items with two options switched on. ReturnErrorText is true in the expected text
// as well, although it is not set here, because that is its default.
std::string MonitorRead() {
    RequestOptions options;
    options.ReturnItemTime = true;
    options.ReturnItemName = true;
    // The items live on the stack and the list holds their addresses. This works because the text
    // is complete before the function returns; a function that returned the request itself would
    // leave it with dangling pointers.
    ReadRequestItem a, b;
    a.ItemName = &s_path1;
    // The handle is text too, numbered in list order. In OPC XML-DA the server hands it back with
    // the item, so a client can find the item's place again.
    a.ClientItemHandle = &s_zero;
    b.ItemName = &s_path2;
    b.ClientItemHandle = &s_one;
    ReadRequestItemList list;
    list.Items = {&a, &b};
    Read read;
    read.Options = &options;
    read.ItemList = &list;
    return wire::Body(read, "Read");
}

std::string ScanTagsBrowse() {
    Browse browse;
    // Points to the empty text on purpose: the attribute ItemName is then written, whereas
    // DefaultBrowse, with null, has none.
    browse.ItemName = &s_empty;
    browse.MaxElementsReturned = 5000;
    browse.ReturnPropertyValues = true;
    // A list of texts becomes one PropertyNames element for each entry, in this order and without
    // an element around them.
    browse.PropertyNames = {"dataType", "accessRights", "description"};
    return wire::Body(browse, "Browse");
}

std::string WriteOneValue() {
    RequestOptions options;
    options.ReturnItemTime = true;
    options.ReturnItemName = true;
    ItemValue value;
    value.ItemName = &s_path1;
    // A writable array to suit the char pointer in Value. The message keeps the pointer, so the
    // array has to live until the text is written.
    char text[] = "21.5";
    value.Value = text;
    WriteRequestItemList list;
    list.Items = {&value};
    Write write;
    write.Options = &options;
    write.ItemList = &list;
    return wire::Body(write, "Write");
}

// Writes a newly made object, so the expected text of such a row lists the defaults a peer gets to
// see.
template <class T> std::string Default(const char* tag) {
    return wire::Body(T{}, tag);
}

// Attributes come in a fixed order before the child elements. Numbers, booleans, times and
// enumerations are written at their defaults too, with time 0 as the start of 1970. A null pointer
// to a text or an object leaves no trace, except that a null literal gives an empty Value element.
// A row that has to be changed means that peers will receive different bytes.
INSTANTIATE_TEST_SUITE_P(
    Requests, Written,
    ::testing::Values(
        WrittenCase{
            "MonitorRead", MonitorRead,
            "<Read><Options ReturnErrorText=\"true\" ReturnDiagnosticInfo=\"false\" ReturnItemTime=\"true\" "
            "ReturnItemPath=\"false\" ReturnItemName=\"true\"></Options><ItemList><Items "
            "ItemName=\"OPC.Channel1.Device1.Temperature\" ClientItemHandle=\"0\"></Items><Items "
            "ItemName=\"OPC.Channel1.Device1.Grün\" ClientItemHandle=\"1\"></Items></ItemList></Read>"},
        WrittenCase{"ScanTagsBrowse", ScanTagsBrowse,
                    "<Browse ItemName=\"\" MaxElementsReturned=\"5000\" BrowseFilter=\"all\" "
                    "ReturnAllProperties=\"false\" ReturnPropertyValues=\"true\" ReturnErrorText=\"false\">"
                    "<PropertyNames>dataType</PropertyNames><PropertyNames>accessRights</PropertyNames>"
                    "<PropertyNames>description</PropertyNames></Browse>"},
        WrittenCase{"WriteOneValue", WriteOneValue,
                    "<Write ReturnValuesOnReply=\"false\"><Options ReturnErrorText=\"true\" "
                    "ReturnDiagnosticInfo=\"false\" ReturnItemTime=\"true\" ReturnItemPath=\"false\" "
                    "ReturnItemName=\"true\"></Options><ItemList><Items "
                    "ItemName=\"OPC.Channel1.Device1.Temperature\">"
                    "<Value>21.5</Value></Items></ItemList></Write>"},
        WrittenCase{"DefaultBrowse", [] { return Default<Browse>("Browse"); },
                    "<Browse MaxElementsReturned=\"0\" BrowseFilter=\"all\" ReturnAllProperties=\"false\" "
                    "ReturnPropertyValues=\"false\" ReturnErrorText=\"false\"></Browse>"},
        WrittenCase{"DefaultWrite", [] { return Default<Write>("Write"); },
                    "<Write ReturnValuesOnReply=\"false\"></Write>"},
        WrittenCase{"DefaultRead", [] { return Default<Read>("Read"); }, "<Read></Read>"},
        WrittenCase{
            "DefaultRequestOptions", [] { return Default<RequestOptions>("Options"); },
            "<Options ReturnErrorText=\"true\" ReturnDiagnosticInfo=\"false\" ReturnItemTime=\"false\" "
            "ReturnItemPath=\"false\" ReturnItemName=\"false\"></Options>"},
        WrittenCase{"DefaultQuality", [] { return Default<OPCQuality>("Quality"); },
                    "<Quality QualityField=\"good\" LimitField=\"none\" VendorField=\"0\"></Quality>"},
        WrittenCase{"ItemValueWithoutValue", [] { return Default<ItemValue>("Items"); },
                    "<Items><Value/></Items>"},
        WrittenCase{"ItemPropertyWithoutValue", [] { return Default<ItemProperty>("Properties"); },
                    "<Properties><Value/></Properties>"},
        WrittenCase{"DefaultSubscriptionPolledRefresh",
                    [] { return Default<SubscriptionPolledRefresh>("SubscriptionPolledRefresh"); },
                    "<SubscriptionPolledRefresh WaitTime=\"0\" "
                    "ReturnAllItems=\"false\"></SubscriptionPolledRefresh>"},
        WrittenCase{"GetAlarmListZero", [] { return Default<GetAlarmList>("GetAlarmList"); },
                    "<GetAlarmList nAlarmID=\"0\"></GetAlarmList>"},
        WrittenCase{"SetCommandWithoutFirmware", [] { return Default<SetCommand>("SetCommand"); },
                    "<SetCommand nActionID=\"0\"></SetCommand>"},
        WrittenCase{"SetCommandEmptyFirmware",
                    [] {
                        // Set but empty. The attribute stays, unlike in the row before, so a peer
                        // can tell an empty firmware name from none.
                        SetCommand c;
                        c.szFirmWare = &s_empty;
                        return wire::Body(c, "SetCommand");
                    },
                    "<SetCommand szFirmWare=\"\" nActionID=\"0\"></SetCommand>"},
        WrittenCase{"SetCommandRestart",
                    [] {
                        SetCommand c;
                        c.szFirmWare = &s_lintmoor;
                        c.nActionID = 1;
                        return wire::Body(c, "SetCommand");
                    },
                    "<SetCommand szFirmWare=\"Lintmoor\" nActionID=\"1\"></SetCommand>"},
        WrittenCase{"SetSystemTimeEpoch", [] { return Default<SetSystemTime>("SetSystemTime"); },
                    "<SetSystemTime UpdateInterval=\"0\" DateTime=\"1970-01-01T00:00:00Z\"></SetSystemTime>"},
        WrittenCase{
            "SetSystemTimeBeyond2038",
            [] {
                SetSystemTime t;
                t.UpdateInterval = 15;
                // This is above 2147483647, the largest signed 32 bit time, so narrowing it
                // anywhere on the way to the text would give another date.
                t.DateTime = 4102444800; // 2100-01-01
                return wire::Body(t, "SetSystemTime");
            },
            "<SetSystemTime UpdateInterval=\"15\" DateTime=\"2100-01-01T00:00:00Z\"></SetSystemTime>"},
        WrittenCase{"SetNetWorkParameterEmpty",
                    [] { return Default<SetNetWorkParameter>("SetNetWorkParameter"); },
                    "<SetNetWorkParameter></SetNetWorkParameter>"},
        WrittenCase{"NetWorkNameAndIp",
                    [] {
                        NetWork n;
                        n.Name = &s_netName;
                        n.IP = &s_ip;
                        return wire::Body(n, "Items");
                    },
                    "<Items Name=\"NetWork1\" IP=\"192.0.2.10\"></Items>"},
        WrittenCase{"SqlQueryWithoutName", [] { return Default<SQLQuery>("SQL"); },
                    "<SQL StartTime=\"1970-01-01T00:00:00Z\" EndTime=\"1970-01-01T00:00:00Z\"></SQL>"},
        WrittenCase{"ListWithNullItem",
                    [] {
                        ItemValue a, b;
                        a.ItemName = &s_zero;
                        b.ItemName = &s_one;
                        ReplyItemList list;
                        // The null in the middle is passed over and leaves no empty element. The
                        // reader gets two items, and b, third in the list, is the second on the
                        // wire.
                        list.Items = {&a, nullptr, &b};
                        return wire::Body(list, "RItemList");
                    },
                    "<RItemList><Items ItemName=\"0\"><Value/></Items><Items ItemName=\"1\"><Value/></Items>"
                    "</RItemList>"},
        WrittenCase{"ObjectReachedTwiceWrittenTwice",
                    [] {
                        ItemValue a;
                        a.ItemName = &s_zero;
                        ReplyItemList list;
                        // The same object is reached twice. It is written out in full each time,
                        // without an id at the first place and a reference at the second.
                        list.Items = {&a, &a};
                        return wire::Body(list, "RItemList");
                    },
                    "<RItemList><Items ItemName=\"0\"><Value/></Items><Items ItemName=\"0\"><Value/></Items>"
                    "</RItemList>"},
        WrittenCase{"LiteralsUnescaped",
                    [] {
                        ArrayOfAnyType a;
                        char fragment[] = "<b>1</b>";
                        // The fragment goes out as markup, so whoever fills such a member has to
                        // supply well-formed XML or escape it beforehand. A null entry still gives
                        // an empty element and keeps its place, unlike the null list item above,
                        // which is dropped.
                        a.anyType = {fragment, nullptr};
                        return wire::Body(a, "ArrayOfAnyType");
                    },
                    "<ArrayOfAnyType><anyType><b>1</b></anyType><anyType></anyType></ArrayOfAnyType>"},
        WrittenCase{"StringsEscaped",
                    [] {
                        OPCError e;
                        // Text members are escaped, in contrast to the literals above: the
                        // less-than sign and the ampersand become references. The quotes stay,
                        // since they need no escape in element content.
                        std::string text = "1 < 2 & \"3\"";
                        e.Text = &text;
                        return wire::Body(e, "Errors");
                    },
                    "<Errors><Text>1 &lt; 2 &amp; \"3\"</Text></Errors>"},
        WrittenCase{"Base64",
                    [] {
                        // Three bytes make four base64 characters, so there is no padding. The
                        // array has no zero at its end; __size says how many bytes are written.
                        xsd__base64Binary b;
                        unsigned char data[] = {'a', 'b', 'c'};
                        b.__ptr = data;
                        b.__size = 3;
                        return wire::Body(b, "GetConfigFileResult");
                    },
                    "<GetConfigFileResult>YWJj</GetConfigFileResult>"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading replies.
// ---------------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* body;                               // content of the SOAP Body
    int rc;                                         // expected result of the read
    std::function<void(const ReadResponse&)> check; // run when rc is 0
};

class ReadingReadResponse : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingReadResponse, Rules) {
    // gSOAP allocates what it reads in the context, so the check has to run while the context is
    // alive.
    auto ctx = wire::Context();
    ReadResponse response;
    // An ASSERT, so that a wrong code ends the case before a check looks into a response that was
    // not read as expected.
    ASSERT_EQ(wire::Read(ctx.get(), GetParam().body, "ReadResponse", response), GetParam().rc);
    // Rows that expect an error have no check. What the response holds after a failed read is left
    // open, and callers should not rely on it.
    if (GetParam().rc == SOAP_OK && GetParam().check)
        GetParam().check(response);
}

// Reduces the item list to its names, so that a row can compare it in one line. A missing list
// gives an empty result. An entry that is null and one without a name give the same fixed text, so
// a row that needs to tell them apart has to look at the items itself.
std::vector<std::string> Names(const ReadResponse& r) {
    std::vector<std::string> names;
    if (r.RItemList)
        for (const ItemValue* v : r.RItemList->Items)
            names.push_back(v && v->ItemName ? *v->ItemName : std::string("<null>"));
    return names;
}

// For rows that expect at least one item: neither the list nor its first entry may be null. With
// an empty list at() throws, which gtest reports as a failure, where an index would read past the
// end.
const ItemValue& First(const ReadResponse& r) {
    return *r.RItemList->Items.at(0);
}

// The reader accepts members in other order, unknown elements, repeated single members and other
// namespaces, since the local name decides the match. It refuses an element of the envelope
// namespace among the members, an unknown one marked mustUnderstand, and values that do not fit: a
// timestamp that is no date, Good with a capital letter, or quality 20. An empty Body gives
// SOAP_NO_TAG, another response element SOAP_TAG_MISMATCH.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadingReadResponse,
    ::testing::Values(
        ReadCase{
            "MembersInAnyOrder",
            "<ReadResponse><Errors><Text>E1</Text></Errors><RItemList><Items ItemName=\"a\"/></RItemList>"
            "<ReadResult ServerState=\"failed\"/></ReadResponse>",
            SOAP_OK,
            [](const ReadResponse& r) {
                // The body has the members in the reverse of the order in the XML-DA schema, and
                // all three must still arrive.
                EXPECT_EQ(Names(r), std::vector<std::string>{"a"});
                ASSERT_NE(r.ReadResult, nullptr);
                EXPECT_EQ(r.ReadResult->ServerState, serverState__failed);
                // The size is asserted before the entry is used, since index 0 of an empty vector
                // is undefined.
                ASSERT_EQ(r.Errors.size(), 1u);
                EXPECT_EQ(*r.Errors[0]->Text, "E1");
            }},
        ReadCase{"SecondSingleMemberSkipped",
                 "<ReadResponse><RItemList><Items ItemName=\"first\"/></RItemList>"
                 "<RItemList><Items ItemName=\"second\"/></RItemList></ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) { EXPECT_EQ(Names(r), std::vector<std::string>{"first"}); }},
        ReadCase{"ListItemsInterleaved",
                 "<ReadResponse><Errors><Text>a</Text></Errors><ReadResult/><Errors><Text>b</Text></Errors>"
                 "<RItemList/><Errors><Text>c</Text></Errors>"
                 "</ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     // The three Errors elements have other members between them and still end up
                     // in one list, in document order.
                     ASSERT_EQ(r.Errors.size(), 3u);
                     EXPECT_EQ(*r.Errors[0]->Text + *r.Errors[1]->Text + *r.Errors[2]->Text, "abc");
                     // An empty RItemList element gives an object without items, while a missing
                     // one gives null, as EmptyResponse shows. A caller has to be ready for both.
                     ASSERT_NE(r.RItemList, nullptr);
                     EXPECT_TRUE(r.RItemList->Items.empty());
                 }},
        ReadCase{"UnknownElementsSkippedWhole",
                 "<ReadResponse><Vendor><RItemList><Items ItemName=\"inner\"/></RItemList></Vendor>"
                 "<RItemList><Extra/><Items ItemName=\"a\"><Unknown>x</Unknown><Value>1</Value></Items>"
                 "</RItemList></ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     // The RItemList inside Vendor may not be taken for the response's own, so an
                     // unknown element is skipped with everything in it. Otherwise "inner" would
                     // be read first, and the real list would be dropped as the second of a single
                     // member.
                     EXPECT_EQ(Names(r), std::vector<std::string>{"a"});
                     // The same holds one level down: the unknown element before Value does not
                     // end the reading of the item.
                     EXPECT_STREQ(First(r).Value, "1");
                 }},
        ReadCase{"EnvelopeNamespaceChildRefused", "<ReadResponse><RItemList/><soap:Extra/></ReadResponse>",
                 SOAP_TAG_MISMATCH, nullptr},
        ReadCase{"MustUnderstandChildRefused",
                 "<ReadResponse><Extra soap:mustUnderstand=\"true\"/></ReadResponse>", SOAP_MUSTUNDERSTAND,
                 nullptr},
        ReadCase{"EmptyResponse", "<ReadResponse/>", SOAP_OK,
                 [](const ReadResponse& r) {
                     // An empty answer is no error for the reader, so a caller that got SOAP_OK
                     // still has to check the pointers before using them.
                     EXPECT_EQ(r.ReadResult, nullptr);
                     EXPECT_EQ(r.RItemList, nullptr);
                     EXPECT_TRUE(r.Errors.empty());
                 }},
        ReadCase{"ValueForms",
                 "<ReadResponse><RItemList><Items ItemName=\"nested\"><Value xsi:type=\"xsd:string\">1 &amp; "
                 "<b>x</b></Value></Items><Items ItemName=\"empty\"><Value/></Items><Items ItemName=\"nil\">"
                 "<Value xsi:nil=\"true\"/></Items><Items "
                 "ItemName=\"twice\"><Value>1</Value><Value>2</Value></Items>"
                 "</RItemList></ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     const auto& items = r.RItemList->Items;
                     ASSERT_EQ(items.size(), 4u);
                     // A literal keeps the XML source between its tags: the ampersand stays a
                     // reference and inner markup stays markup. The xsi:type on the Value element
                     // is not part of it. Whoever needs the plain text has to decode it.
                     EXPECT_STREQ(items[0]->Value, "1 &amp; <b>x</b>");
                     // The other three forms differ as well: an empty element gives an empty text,
                     // xsi:nil gives null, and of two Value elements the first one counts.
                     EXPECT_STREQ(items[1]->Value, "");
                     EXPECT_EQ(items[2]->Value, nullptr);
                     EXPECT_STREQ(items[3]->Value, "1");
                 }},
        ReadCase{
            "QualityNilEmptyAndNamed",
            "<ReadResponse><RItemList><Items><Quality xsi:nil=\"true\"/></Items><Items><Quality/></Items>"
            "<Items><Quality QualityField=\"goodLocalOverride\" LimitField=\"high\" "
            "VendorField=\"7\"/></Items>"
            "<Items><Quality QualityField=\"9\"/></Items></RItemList></ReadResponse>",
            SOAP_OK,
            [](const ReadResponse& r) {
                const auto& items = r.RItemList->Items;
                ASSERT_EQ(items.size(), 4u);
                // Nil gives no object at all, while an empty Quality element gives one with the
                // defaults good and none.
                EXPECT_EQ(items[0]->Quality, nullptr);
                ASSERT_NE(items[1]->Quality, nullptr);
                EXPECT_EQ(items[1]->Quality->QualityField, qualityBits__good);
                EXPECT_EQ(items[1]->Quality->LimitField, limitBits__none);
                EXPECT_EQ(items[2]->Quality->QualityField, qualityBits__goodLocalOverride);
                EXPECT_EQ(items[2]->Quality->LimitField, limitBits__high);
                EXPECT_EQ(items[2]->Quality->VendorField, 7);
                // A number is accepted in place of a name and taken as a position counted from 0:
                // 9 is uncertain, since nine names that begin with bad come before it.
                EXPECT_EQ(items[3]->Quality->QualityField, qualityBits__uncertain);
            }},
        ReadCase{"NilItem",
                 "<ReadResponse><RItemList><Items xsi:nil=\"true\"/><Items ItemName=\"a\"/></RItemList>"
                 "</ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     // A nil item stays in the list as null, so the items after it keep their
                     // positions. Code that walks the items has to expect null entries.
                     EXPECT_EQ(Names(r), (std::vector<std::string>{"<null>", "a"}));
                 }},
        ReadCase{"TimestampWithOffsetAndFraction",
                 "<ReadResponse><RItemList><Items Timestamp=\"2024-03-05T08:09:00.750+01:00\"/></RItemList>"
                 "</ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     ASSERT_NE(First(r).Timestamp, nullptr);
                     // The offset of one hour is taken off, so 08:09 becomes 07:09 in UTC, and the
                     // fraction .750 is dropped, not rounded up to the next second.
                     EXPECT_EQ(*First(r).Timestamp, 1709622540); // 2024-03-05T07:09:00Z
                 }},
        ReadCase{"ReplyBaseWithoutAttributes", "<ReadResponse><ReadResult/></ReadResponse>", SOAP_OK,
                 [](const ReadResponse& r) {
                     // Missing attributes leave the defaults, time 0 and state running. Running
                     // therefore does not prove that the peer has said so.
                     EXPECT_EQ(r.ReadResult->RcvTime, 0);
                     EXPECT_EQ(r.ReadResult->ServerState, serverState__running);
                 }},
        ReadCase{"QualifiedWithPrefix",
                 "<o:ReadResponse xmlns:o=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><o:RItemList>"
                 "<o:Items ItemName=\"a\"><o:Value>1</o:Value></o:Items></o:RItemList></o:ReadResponse>",
                 SOAP_OK,
                 [](const ReadResponse& r) {
                     // The prefix stands on each element down to Value, and the members are found
                     // just as without one. The next two rows do the same with a default namespace
                     // and with a namespace that has nothing to do with XML-DA.
                     EXPECT_EQ(Names(r), std::vector<std::string>{"a"});
                     EXPECT_STREQ(First(r).Value, "1");
                 }},
        ReadCase{"QualifiedByDefaultNamespace",
                 "<ReadResponse xmlns=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><RItemList>"
                 "<Items ItemName=\"a\"/></RItemList></ReadResponse>",
                 SOAP_OK, [](const ReadResponse& r) { EXPECT_EQ(Names(r), std::vector<std::string>{"a"}); }},
        ReadCase{"OtherNamespaceMatchedByLocalName",
                 "<x:ReadResponse xmlns:x=\"urn:other\"><x:RItemList><x:Items ItemName=\"a\"/></x:RItemList>"
                 "</x:ReadResponse>",
                 SOAP_OK, [](const ReadResponse& r) { EXPECT_EQ(Names(r), std::vector<std::string>{"a"}); }},
        ReadCase{"BadTimestamp",
                 "<ReadResponse><RItemList><Items Timestamp=\"yesterday\"/></RItemList></ReadResponse>",
                 SOAP_TYPE, nullptr},
        ReadCase{"QualityNameInOtherCase",
                 "<ReadResponse><RItemList><Items><Quality QualityField=\"Good\"/></Items></RItemList>"
                 "</ReadResponse>",
                 SOAP_TYPE, nullptr},
        ReadCase{"QualityNumberBeyondTable",
                 "<ReadResponse><RItemList><Items><Quality QualityField=\"20\"/></Items></RItemList>"
                 "</ReadResponse>",
                 SOAP_TYPE, nullptr},
        ReadCase{"OtherResponseElement", "<WriteResponse/>", SOAP_TAG_MISMATCH, nullptr},
        ReadCase{"NoResponseElement", "", SOAP_NO_TAG, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Booleans and enumerations in attributes, through BrowseResponse and OPCQuality.
TEST(Serialisation, BooleanTexts) {
    // The lower-case words and the digits 1 and 0 are the accepted texts. TRUE, 2 and yes are
    // refused with SOAP_TYPE and not taken for one of the two values.
    struct Case {
        const char* text;
        int rc;
        // Compared for accepted texts only; the refused rows hold false without a meaning.
        bool value;
    } cases[] = {{"true", SOAP_OK, true},  {"false", SOAP_OK, false},  {"1", SOAP_OK, true},
                 {"0", SOAP_OK, false},    {"TRUE", SOAP_TYPE, false}, {"2", SOAP_TYPE, false},
                 {"yes", SOAP_TYPE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ctx = wire::Context();
        // A new object for each row, so that no value is left from the row before.
        BrowseResponse r;
        std::string body = std::string("<BrowseResponse MoreElements=\"") + c.text + "\"/>";
        ASSERT_EQ(wire::Read(ctx.get(), body, "BrowseResponse", r), c.rc);
        if (c.rc == SOAP_OK) {
            EXPECT_EQ(r.MoreElements, c.value);
        }
    }
}

TEST(Serialisation, QualityNamesReadAsTheirPositions) {
    // The order carries the meaning: each name stands at the number of its enumerator, and a
    // number in QualityField is read by the same positions. A name put in or moved would shift
    // those after it.
    const char* names[] = {"bad",
                           "badConfigurationError",
                           "badNotConnected",
                           "badDeviceFailure",
                           "badSensorFailure",
                           "badLastKnownValue",
                           "badCommFailure",
                           "badOutOfService",
                           "badWaitingForInitialData",
                           "uncertain",
                           "uncertainLastUsableValue",
                           "uncertainSensorNotAccurate",
                           "uncertainEUExceeded",
                           "uncertainSubNormal",
                           "good",
                           "goodLocalOverride"};
    // The limit has to match the length of the array. A name added at its end is not checked until
    // the 16 is raised as well.
    for (int position = 0; position < 16; ++position) {
        auto ctx = wire::Context();
        OPCQuality q;
        std::string body = std::string("<Quality QualityField=\"") + names[position] + "\"/>";
        ASSERT_EQ(wire::Read(ctx.get(), body, "Quality", q), SOAP_OK) << names[position];
        EXPECT_EQ(static_cast<int>(q.QualityField), position) << names[position];
        // Written back, the value is the name again and not the number, with the other two
        // attributes at their defaults.
        EXPECT_EQ(wire::Body(q, "Quality"), std::string("<Quality QualityField=\"") + names[position] +
                                                "\" LimitField=\"none\" VendorField=\"0\"></Quality>");
    }
}

// ---------------------------------------------------------------------------------------------
// Gateway replies.
// ---------------------------------------------------------------------------------------------

TEST(Serialisation, GatewayRepliesReadingRules) {
    // One context serves all the blocks. Each block has a response of its own and may read into it
    // several times, which works because a read resets the object first.
    auto ctx = wire::Context();
    {
        GetMemoryInfoResponse r;
        ASSERT_EQ(wire::Read(ctx.get(), "<GetMemoryInfoResponse/>", "GetMemoryInfoResponse", r), SOAP_OK);
        // Without a result element there is no result object, and the read still succeeds.
        EXPECT_EQ(r.GetMemoryInfoResult, nullptr);
        ASSERT_EQ(
            wire::Read(ctx.get(),
                       "<GetMemoryInfoResponse><GetMemoryInfoResult MemoryLoad=\"40\" TotalPhys=\"1024\" "
                       "UsedPhys=\"512\"/><GetMemoryInfoResult MemoryLoad=\"99\"/></GetMemoryInfoResponse>",
                       "GetMemoryInfoResponse", r),
            SOAP_OK);
        // Of two result elements the first one counts: MemoryLoad is 40, and the 99 of the second
        // is skipped.
        ASSERT_NE(r.GetMemoryInfoResult, nullptr);
        EXPECT_EQ(r.GetMemoryInfoResult->MemoryLoad, 40u);
        EXPECT_EQ(r.GetMemoryInfoResult->TotalPhys, 1024u);
        ASSERT_EQ(wire::Read(ctx.get(),
                             "<GetMemoryInfoResponse><GetMemoryInfoResult/></GetMemoryInfoResponse>",
                             "GetMemoryInfoResponse", r),
                  SOAP_OK);
        // The response held 40 and 1024 from the read before. A sum of 0 shows that attributes
        // missing from the new body do not keep their old figures.
        EXPECT_EQ(r.GetMemoryInfoResult->MemoryLoad + r.GetMemoryInfoResult->TotalPhys +
                      r.GetMemoryInfoResult->UsedPhys,
                  0u);
        // Digits followed by something else are a type error; the reader does not settle for the 4
        // at the front.
        EXPECT_EQ(
            wire::Read(
                ctx.get(),
                "<GetMemoryInfoResponse><GetMemoryInfoResult MemoryLoad=\"4x\"/></GetMemoryInfoResponse>",
                "GetMemoryInfoResponse", r),
            SOAP_TYPE);
    }
    {
        GetAlarmListResponse r;
        ASSERT_EQ(
            wire::Read(ctx.get(),
                       "<GetAlarmListResponse><GetAlarmListResult><Other Source=\"x\"/><Items Source=\"TX\" "
                       "Message=\"01 03\" ActiveTime=\"2024-01-02T03:04:05Z\" Severity=\"3\"/>"
                       "</GetAlarmListResult></GetAlarmListResponse>",
                       "GetAlarmListResponse", r),
            SOAP_OK);
        // The element Other has a Source as well, but just Items elements enter the list, so TX is
        // its single entry.
        ASSERT_EQ(r.GetAlarmListResult->Items.size(), 1u);
        EXPECT_EQ(*r.GetAlarmListResult->Items[0]->Source, "TX");
        // The time 2024-01-02T03:04:05Z as seconds since 1970: 19724 days of 86400 seconds and
        // 11045 seconds of that day.
        EXPECT_EQ(r.GetAlarmListResult->Items[0]->ActiveTime, 1704164645);
        EXPECT_EQ(r.GetAlarmListResult->Items[0]->Severity, 3u);
    }
    {
        GetTimerListResponse r;
        ASSERT_EQ(
            wire::Read(ctx.get(),
                       "<GetTimerListResponse><GetTimerListResult><Items ItemID=\"a\"/><Timer ItemID=\"b\" "
                       "Monday=\"true\"/></GetTimerListResult></GetTimerListResponse>",
                       "GetTimerListResponse", r),
            SOAP_OK);
        // This list calls its elements Timer and not Items as the alarm list does, so a is skipped
        // as unknown and b is read.
        ASSERT_EQ(r.GetTimerListResult->Timer_.size(), 1u);
        EXPECT_EQ(*r.GetTimerListResult->Timer_[0]->ItemID, "b");
        EXPECT_TRUE(r.GetTimerListResult->Timer_[0]->Monday);
    }
    {
        GetFirmWareInfoResponse r;
        ASSERT_EQ(
            wire::Read(ctx.get(),
                       "<GetFirmWareInfoResponse><GetFirmWareInfoResult Build=\"9\" Name=\"Ombrelux RT\" "
                       "Version=\"2.1\"/></GetFirmWareInfoResponse>",
                       "GetFirmWareInfoResponse", r),
            SOAP_OK);
        // Attributes are found by name, so Build at the front does not shift the two that follow.
        EXPECT_EQ(*r.GetFirmWareInfoResult->Name, "Ombrelux RT");
        EXPECT_EQ(*r.GetFirmWareInfoResult->Version, "2.1");
    }
    {
        GetSystemTimeResponse r;
        ASSERT_EQ(wire::Read(ctx.get(),
                             std::string("<GetSystemTimeResponse><GetSystemTimeResult xsi:nil=\"true\" ") +
                                 kXsi + "/></GetSystemTimeResponse>",
                             "GetSystemTimeResponse", r),
                  SOAP_OK);
        // Nil on the result gives null, which is what a missing element gives too, so a caller
        // cannot tell the two apart.
        EXPECT_EQ(r.GetSystemTimeResult, nullptr);
    }
    {
        // A response without members of its own still has to pass over whatever is inside it,
        // nested elements and text alike, up to its end tag.
        SetCommandResponse r;
        EXPECT_EQ(wire::Read(ctx.get(), "<SetCommandResponse><A><B/></A>text<C/></SetCommandResponse>",
                             "SetCommandResponse", r),
                  SOAP_OK);
    }
    {
        GetConfigFileResponse r;
        ASSERT_EQ(wire::Read(ctx.get(),
                             "<GetConfigFileResponse><GetConfigFileResult/></GetConfigFileResponse>",
                             "GetConfigFileResponse", r),
                  SOAP_OK);
        // An empty base64 element gives an object of size 0 and not null, so an empty file can be
        // told from a missing one.
        ASSERT_NE(r.GetConfigFileResult, nullptr);
        EXPECT_EQ(r.GetConfigFileResult->__size, 0);
        ASSERT_EQ(wire::Read(ctx.get(),
                             "<GetConfigFileResponse><GetConfigFileResult>YWJj</GetConfigFileResult>"
                             "</GetConfigFileResponse>",
                             "GetConfigFileResponse", r),
                  SOAP_OK);
        ASSERT_EQ(r.GetConfigFileResult->__size, 3);
        // The length is passed along because the decoded bytes are data, not a text to be measured
        // by a closing zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(r.GetConfigFileResult->__ptr), 3), "abc");
    }
}

// The first read leaves a result in the response, and the second body has none. Without the reset
// the old pointer would survive, and a caller that reuses its response object would take the
// figures of the earlier answer for new ones.
TEST(Serialisation, ResponseObjectIsResetBeforeReading) {
    auto ctx = wire::Context();
    GetMemoryInfoResponse r;
    ASSERT_EQ(wire::Read(ctx.get(),
                         "<GetMemoryInfoResponse><GetMemoryInfoResult MemoryLoad=\"40\"/>"
                         "</GetMemoryInfoResponse>",
                         "GetMemoryInfoResponse", r),
              SOAP_OK);
    ASSERT_NE(r.GetMemoryInfoResult, nullptr);
    ASSERT_EQ(wire::Read(ctx.get(), "<GetMemoryInfoResponse/>", "GetMemoryInfoResponse", r), SOAP_OK);
    EXPECT_EQ(r.GetMemoryInfoResult, nullptr);
}

TEST(Serialisation, FilledTypesRoundTrip) {
    auto ctx = wire::Context();
    // Spelt the way the writer spells it, with the attributes first and the elements in the
    // writer's order, so that the text can be compared unchanged after being read and written.
    const char* body =
        "<Status StartTime=\"2024-03-05T07:09:00Z\" ProductVersion=\"1.0\"><StatusInfo>ok</StatusInfo>"
        "<SupportedLocaleIDs>en</SupportedLocaleIDs><SupportedLocaleIDs>de</SupportedLocaleIDs>"
        "<SupportedInterfaceVersions>XML_DA_Version_1_0</SupportedInterfaceVersions></Status>";
    ServerStatus status;
    ASSERT_EQ(wire::Read(ctx.get(), body, "Status", status), SOAP_OK);
    // Elements of the same name become entries of one list, in document order.
    EXPECT_EQ(status.SupportedLocaleIDs, (std::vector<std::string>{"en", "de"}));
    EXPECT_EQ(status.StartTime, 1709622540);
    EXPECT_EQ(wire::Body(status, "Status"), body);

    // Decimals are kept as texts: 1.50E3 keeps its last zero and its exponent and -0 its sign,
    // which a way through a number type could change. The element in between is unknown to the
    // array and skipped.
    const char* arrays =
        "<ArrayOfDecimal><decimal>1.50E3</decimal><other/><decimal>-0</decimal></ArrayOfDecimal>";
    ArrayOfDecimal decimals;
    ASSERT_EQ(wire::Read(ctx.get(), arrays, "ArrayOfDecimal", decimals), SOAP_OK);
    EXPECT_EQ(decimals.decimal, (std::vector<std::string>{"1.50E3", "-0"}));

    // The two entries show what is kept of a value of any type: its content, be it plain text or
    // markup. The xsi:type is not handed on, so the 5 arrives without the information that it was
    // sent as an int.
    ArrayOfAnyType any;
    ASSERT_EQ(
        wire::Read(
            ctx.get(),
            std::string("<ArrayOfAnyType ") + kXsi +
                "><anyType xsi:type=\"xsd:int\">5</anyType><anyType><a>b</a></anyType></ArrayOfAnyType>",
            "ArrayOfAnyType", any),
        SOAP_OK);
    ASSERT_EQ(any.anyType.size(), 2u);
    EXPECT_STREQ(any.anyType[0], "5");
    EXPECT_STREQ(any.anyType[1], "<a>b</a>");

    // The value 300 is above 255, the most that 8 bits hold, and has to be refused; cut down to a
    // byte it would turn into 44 without notice.
    ArrayOfByte bytes;
    EXPECT_EQ(wire::Read(ctx.get(), "<ArrayOfByte><byte>300</byte></ArrayOfByte>", "ArrayOfByte", bytes),
              SOAP_TYPE);
}

} // namespace
