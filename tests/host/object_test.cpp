#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/scratch_folder.h"
#include "vxhost/json_in_place.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/objects/item.h"
#include "vxhost/objects/pricing.h"
#include "vxhost/objects/store.h"
#include "vxhost/objects/ticket.h"

namespace {

TEST(Nullable, PresenceAndZeroValue) {
  CNullable<int> absent;
  EXPECT_FALSE(absent.HasValue());
  EXPECT_EQ(0, static_cast<int>(absent));
  CNullable<int> zero = 0;
  // A literal 0 could also be taken for a null pointer; it has to give a present zero, unlike the
  // absent value above, which merely reads as 0.
  EXPECT_TRUE(zero.HasValue());
  CNullable<double> price = 1.25;
  price = nullptr;
  EXPECT_FALSE(price.HasValue());
  EXPECT_EQ(0.0, price.GetValueOrDefault());
  int value = 3;
  // The extra parentheses make this an expression. Without them it would declare a reference named
  // value instead of calling the constructor.
  EXPECT_THROW((CNullable<int>(&value)), const char*);
  try {
    [[maybe_unused]] CNullable<int> bad = &value;
  } catch (const char* text) {
    EXPECT_STREQ("You cannot assign a non-null pointer", text);
  }
  CNullable<int> fromNull = static_cast<int*>(nullptr);
  EXPECT_FALSE(fromNull.HasValue());
}

// An item with every kind of member: values, texts, a child, object, value and text lists.
CVXObjectItem* SampleItem() {
  CVXObjectItem* item = CVXObjectItem::CreateInstance(nullptr);
  item->PluNo(1234);
  auto* description = CVXObjectDescription::CreateInstance(nullptr);
  description->Type(EDescriptionType{0});
  description->Text("Käse");
  item->Descriptions()->push_back(description);
  auto* price = CVXObjectPluPrice::CreateInstance(nullptr);
  price->ValueTypeCode("BasePrice");
  price->Price(12.5);
  price->DiscountFlag(true);
  item->ItemPrices()->push_back(price);
  item->Taxes()->push_back(3);
  // Allocated with new[] because the item frees the texts in this list; four bytes hold "A-1" and
  // its terminator.
  char* alternative = new char[4];
  std::strcpy(alternative, "A-1");
  item->AlternativeItemIDs()->push_back(alternative);
  // Lives on the stack and dies at the return, so reading TareID 7 back later proves that the
  // setter copied the list as well.
  CVXObjectPluTares tares;
  auto* tareId = CVXObjectPluTareID::CreateInstance(nullptr);
  tareId->TareID(7);
  tares.TareIDs()->push_back(tareId);
  item->Tares(&tares);  // copies
  return item;
}

TEST(DataObject, SetterCopiesChildAndCloneIsDeep) {
  CVXObjectItem* item = SampleItem();
  ASSERT_NE(nullptr, item->Tares());
  EXPECT_EQ(7, static_cast<int>((*item->Tares()->TareIDs())[0]->TareID()));
  CVXObjectItem* copy = static_cast<CVXObjectItem*>(item->Clone());
  // The original goes first, so any pointer the copy still shared with it would dangle in the
  // checks below. FreeInstance also sets the caller's pointer to null.
  CVXObjectItem::FreeInstance(&item);
  EXPECT_EQ(nullptr, item);
  EXPECT_STREQ("Käse", (*copy->Descriptions())[0]->Text());
  EXPECT_STREQ("A-1", (*copy->AlternativeItemIDs())[0]);
  // Absence is copied too: a member never set must not become a present 0.
  EXPECT_FALSE((*copy->Descriptions())[0]->DesID().HasValue());
  CVXObjectItem::FreeInstance(&copy);
}

TEST(DataObject, JsonRoundTripLeavesUnsetOut) {
  CVXObjectItem* item = SampleItem();
  const nlohmann::json json = vxjson::ToJson(*item);
  // Keys come in alphabetical order. The description's Type is written although it is 0, because
  // it was set, while its unset DesID is left out.
  EXPECT_EQ(R"({"AlternativeItemIDs":["A-1"],"Descriptions":[{"Text":"Käse","Type":0}],)"
            R"("ItemPrices":[{"DiscountFlag":true,"Price":12.5,"ValueTypeCode":"BasePrice"}],)"
            R"("PluNo":1234,"Tares":{"TareIDs":[{"TareID":7}]},"Taxes":[3]})",
            vxjson::Dump(json));
  CVXObjectItem back;
  std::string error;
  ASSERT_TRUE(vxjson::FromJson(json, back, &error)) << error;
  // The objects are compared through their JSON, which covers each member that was set.
  EXPECT_EQ(json, vxjson::ToJson(back));
  CVXObjectItem::FreeInstance(&item);
}

TEST(DataObject, JsonRefusalsNameTheKeyAndLeaveTheTarget) {
  struct Case {
    const char* json;
    const char* error;
  };
  // 4294967296 is 2 to the power 32 and would become 0 if it were simply cut to 32 bits. List
  // positions in the error path count from 0, so Descriptions[1] is the second entry.
  const Case cases[] = {
      {R"({"PluNo":"12"})", "PluNo: expected an integer"},
      {R"({"PluNo":4294967296})", "PluNo: expected an integer from -2147483648 to 2147483647"},
      {R"({"Colour":1})", "Colour: unknown key"},
      {R"({"Descriptions":[{"Type":0},{"Txt":"x"}]})", "Descriptions[1].Txt: unknown key"},
      {R"({"Tares":{"TareIDs":[{"TareID":1.5}]}})", "Tares.TareIDs[0].TareID: expected an integer"},
      {R"({"ItemPrices":[{"DiscountFlag":1}]})", "ItemPrices[0].DiscountFlag: expected true or false"},
  };
  for (const Case& c : cases) {
    CVXObjectItem item;
    // A value set beforehand shows whether a refused text changed the target.
    item.PluNo(5);
    std::string error;
    EXPECT_FALSE(vxjson::FromJson(nlohmann::json::parse(c.json), item, &error)) << c.json;
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(5, static_cast<int>(item.PluNo()));
    // Matters most for the case whose first description is valid: that entry must not stay behind
    // when the second one fails.
    EXPECT_TRUE(item.Descriptions()->empty());
  }
}

// n27 reads long arrays through the in-place parser and everything else through nlohmann:
// both give the same object, or the same refusal naming the same key.
TEST(DataObject, JsonReadsTheSameInPlaceAndThroughNlohmann) {
  std::vector<std::string> texts = {
      R"({"PluNo":"12"})", R"({"PluNo":4294967296})", R"({"PluNo":-2147483648,"ItemGroupID":null})",
      R"({"PluNo":1.0})", R"({"PluNo":18446744073709551616})", R"({"PluNo":-9223372036854775809})",
      R"({"PluNo":-0})", R"({"PluNo":0})", R"({"PluNo":-1})", R"({"PluNo":1E2})", R"({"PluNo":18446744073709551615})",
      R"({"Zebra":1,"Colour":1,"PluNo":1})",  // the first unknown key in key order is named
      R"({"PluNo":1,"PluNo":2})",             // a key given twice counts with its last value
      R"({"Plu\u004eo":7,"Pl\u0000uNo":1})",  // keys unescaped, a NUL inside one kept
      R"({"Descriptions":[{"Type":0},{"Txt":"x"}]})", R"({"Descriptions":[3]})", R"({"Descriptions":{"Type":0}})",
      R"({"Descriptions":[{"Type":0,"Text":"K\u00e4se \ud83d\ude00","Class":"Description"}]})",
      "{\"Descriptions\":[{\"Text\":\"K\xC3\xA4se \xF0\x9F\x98\x80 \\\" \\\\ \\/ \\b\\f\\n\\r\\t end\"}]}",
      R"({"Descriptions":[{"Text":"cut\u0000here"}]})",
      R"({"Descriptions":[{"Class":"Tare"}]})", R"({"Descriptions":[{"Class":7}]})",
      R"({"Tares":{"TareIDs":[{"TareID":1.5}]}})", R"({"ItemPrices":[{"DiscountFlag":1,"Price":"1"}]})",
      R"({"ItemPrices":[{"Price":1e308,"DiscountFlag":false},{"Price":-0.0},{"Price":5e-324},{"Price":12}]})",
      R"({"ItemPrices":[{"Price":1e-400},{"Price":0.1e1},{"Price":-12.5E-1},{"Price":123456789012345678901234567890}]})",
      R"({"Taxes":[1,-2147483648,2147483647]})", R"({"Taxes":[2147483648]})", R"({"Taxes":[1.5]})", R"({"Taxes":3})",
      R"({"Taxes":[9223372036854775808]})", R"({"Taxes":[]})",
      R"({"AlternativeItemIDs":["a",null]})", R"({"AlternativeItemIDs":["a","b"]})", R"({"AlternativeItemIDs":"a"})",
      R"({"Descriptions":null,"Tares":null,"Taxes":null})", " \t\r\n{ \"PluNo\" : 5 ,\n\"Taxes\" : [ 1 , 2 ] }\n ",
      R"({"PluNo":{"a":[[{}],{}]}})", R"([])", R"("item")", R"(12)", R"(null)",
      // Times: every field checked, the first wrong one in key order named.
      R"({"DeviceTime":{"Year":2024,"Month":2,"Day":29,"Hour":23}})", R"({"DeviceTime":{"Year":65536,"Month":-1}})",
      R"({"DeviceTime":{"Yr":1,"Day":1.5}})", R"({"DeviceTime":{"Year":-0}})", R"({"DeviceTime":{"Year":1,"Year":70000}})",
      R"({"DeviceTime":5})", R"({"DeviceTime":null})",
  };
  for (const auto& file : std::filesystem::directory_iterator(VX_SAMPLES_DIR)) {
    if (file.path().extension() != ".json") continue;
    for (const nlohmann::json& element : nlohmann::json::parse(std::ifstream(file.path()))) texts.push_back(element.dump());
  }
  const auto shown = [](bool ok, CVXObject& object, const std::string& error) {
    return std::make_pair(ok ? vxjson::Dump(vxjson::ToJson(object)) : "refused", error);
  };
  vxjson::InPlaceJson inPlace;
  for (const std::string& text : texts) {
    ASSERT_TRUE(inPlace.Parse(text)) << text;
    const nlohmann::json lohmann = nlohmann::json::parse(text);
    for (CVXObject* (*make)() : {+[]() -> CVXObject* { return new CVXObjectItem(); },
                                 +[]() -> CVXObject* { return new CVXObjectDeviceTime(); },
                                 +[]() -> CVXObject* { return new CVXObjectSpecialPrice(); }}) {
      const std::unique_ptr<CVXObject> viaNlohmann(make()), filled(make());
      std::string nlohmannError, filledError;
      const bool nlohmannOk = vxjson::FromJson(lohmann, *viaNlohmann, &nlohmannError);
      const bool filledOk = vxjson::FillFromJson(inPlace.root(), *filled, &filledError);
      EXPECT_EQ(shown(nlohmannOk, *viaNlohmann, nlohmannError), shown(filledOk, *filled, filledError)) << text;
    }
  }
}

// What the in-place parser does not take it leaves to nlohmann: malformed texts, and the
// forms it would read otherwise or not safely.
TEST(DataObject, JsonInPlaceLeavesToNlohmann) {
  std::string deep(vxjson::InPlaceJson::kMostDepth + 1, '[');
  deep += std::string(vxjson::InPlaceJson::kMostDepth + 1, ']');
  std::string shallow(vxjson::InPlaceJson::kMostDepth, '[');
  shallow += std::string(vxjson::InPlaceJson::kMostDepth, ']');
  const std::string longNumber = "[0." + std::string(200, '1') + "]";
  struct Case {
    std::string text;
    bool nlohmannReads;
  };
  const Case cases[] = {
      {deep, true}, {longNumber, true},
      {R"({"Text":"\udc00"})", false}, {R"({"\udfff":1})", false}, {R"({"Text":"\ud800"})", false},
      {R"({"Text":"\ud800\u0041"})", false}, {R"({"Price":1e400})", false}, {R"({"Price":-1.8e308})", false},
      {"{\"Text\":\"\xC3\"}", false}, {"{\"Text\":\"\xED\xA0\x80\"}", false}, {"{\"Text\":\"\xC0\xAF\"}", false},
      {"{\"Text\":\"a\tb\"}", false}, {std::string("{\"a\":\"\0\"}", 9), false},
      {std::string("{\"a\":1}\0x", 9), true},  // nlohmann's text ends at a NUL byte outside a string
      {"{\"a\":01}", false}, {"{\"a\":1.}", false}, {"{\"a\":.5}", false}, {"{\"a\":-}", false}, {"{\"a\":+1}", false},
      {"{\"a\":1,}", false}, {"[1,]", false}, {"{\"a\" 1}", false}, {"{'a':1}", false}, {"{\"a\":nul}", false},
      {"{\"a\":\"\\x\"}", false}, {"{\"a\":\"\\u12\"}", false}, {"/*c*/{}", false}, {"{} {}", false}, {"", false},
      {"{\"a\":NaN}", false}, {"{\"a\":Infinity}", false},
      // A text that ends inside a character of several bytes is not read past its end.
      {"{\"Text\":\"\xF0", false}, {"[\"\xE0", false}, {"\"\xF4\x8F", false}, {"{\"\xC3", false},
  };
  vxjson::InPlaceJson inPlace;
  for (const Case& c : cases) {
    EXPECT_FALSE(inPlace.Parse(c.text)) << c.text;
    EXPECT_EQ(c.nlohmannReads, nlohmann::json::accept(c.text)) << c.text;
  }
  EXPECT_TRUE(inPlace.Parse(shallow));
}

TEST(DataObject, JsonOutputReplacesInvalidUtf8) {
  CVXObjectDescription description;
  // The literal is split because a hex escape takes in all hex digits that follow, and c and a are
  // hex digits.
  description.Text("\xff" "card");
  // EF BF BD is U+FFFD, the replacement character, standing in for the single bad byte.
  EXPECT_EQ("{\"Text\":\"\xEF\xBF\xBD" "card\"}", vxjson::Dump(vxjson::ToJson(description)));
}

// The streamed form must be the dumped value byte for byte: n27 writes one and its users
// compare with files written from the other.
std::string Streamed(CVXObject& object, const vxjson::MaskedText* masked = nullptr) {
  std::string line = "kept:";  // appends, never replaces
  vxjson::AppendJson(object, line, masked);
  EXPECT_EQ(0u, line.find("kept:"));
  // Five is the length of "kept:", so only the appended part is returned.
  return line.substr(5);
}

TEST(DataObject, StreamedJsonIsTheDumpedForm) {
  CVXObjectItem item;
  item.PluNo(-2147483647 - 1);
  for (const char* text : {"plain", "\"quoted\" \\ back\b\f\n\r\t\x01\x1f\x7f", "K\xC3\xA4se \xE6\x97\xA5 \xF0\x9F\x98\x80", "",
                           // not UTF-8: a lone byte, an overlong form, a surrogate, past U+10FFFF, cut short
                           "\xff" "card", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xE2\x82"}) {
    auto* description = CVXObjectDescription::CreateInstance(nullptr);
    description->Text(text);
    item.Descriptions()->push_back(description);
  }
  // Each byte that needs care, and the first and last printable ones, at every place of an
  // eight-byte word and in the tail after the last whole one.
  for (const char* special : {"\"", "\\", "\x01", "\x1f", " ", "\x7f", "\xC3\xA4", "\xff"})
    for (size_t place : {0, 3, 7, 8, 13, 16}) {
      std::string text(17, 'a');
      text.replace(place, 1, special);
      auto* description = CVXObjectDescription::CreateInstance(nullptr);
      description->Text(text.c_str());
      item.Descriptions()->push_back(description);
    }
  item.Descriptions()->push_back(nullptr);
  for (double price : {0.1, -0.0, 1e21, 1e-7, 123456.789, 5e-324, 1.7976931348623157e308, 3.0,
                       std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    auto* entry = CVXObjectPluPrice::CreateInstance(nullptr);
    entry->Price(price);
    entry->DiscountFlag(price > 1);
    item.ItemPrices()->push_back(entry);
  }
  item.AlternativeItemIDs()->push_back(nullptr);
  item.Taxes()->assign({-1, 0, 2147483647});

  CVXObjectDatas datas;  // entries of a derived class carry their class
  datas.Data()->push_back(CVXObjectBram::CreateInstance(nullptr));
  auto* plain = CVXObjectData::CreateInstance(nullptr);
  plain->DataFile("d.xml");
  datas.Data()->push_back(plain);

  CVXObjectDeviceTime clock;
  clock.DeviceTime(_STSystemTime{2024, 2, 4, 29, 23, 59, 58, 999});

  CVXObjectDescription empty;
  std::vector<CVXObject*> objects = {&item, &datas, &clock, &empty};
  // Every sample object, read into every class that takes it.
  std::vector<std::unique_ptr<CVXObject>> samples;
  for (const auto& file : std::filesystem::directory_iterator(VX_SAMPLES_DIR)) {
    if (file.path().extension() != ".json") continue;
    for (const nlohmann::json& element : nlohmann::json::parse(std::ifstream(file.path()))) {
      for (CVXObject* (*make)() : {+[]() -> CVXObject* { return new CVXObjectItem(); }, +[]() -> CVXObject* { return new CVXObjectTare(); },
                                   +[]() -> CVXObject* { return new CVXObjectPresetKey(); },
                                   +[]() -> CVXObject* { return new CVXObjectSpecialPrice(); },
                                   +[]() -> CVXObject* { return new CVXObjectPaymentMethod(); },
                                   +[]() -> CVXObject* { return new CVXObjectUser(); },
                                   +[]() -> CVXObject* { return new CVXObjectVIPInfo(); },
                                   +[]() -> CVXObject* { return new CVXObjectHeadingFoot(); }}) {
        std::unique_ptr<CVXObject> object(make());
        if (vxjson::FromJson(element, *object, nullptr)) samples.push_back(std::move(object));
      }
    }
  }
  EXPECT_GT(samples.size(), 40u);
  for (const auto& sample : samples) objects.push_back(sample.get());
  for (CVXObject* object : objects) EXPECT_EQ(vxjson::Dump(vxjson::ToJson(*object)), Streamed(*object)) << object->ClassName();
}

// Prices and weights are written from their decimals where they are those decimals' nearest
// doubles with room to spare, and by the library's shortest digits otherwise: both must give
// the dumped form. Prices as the host makes them (a scale's integer over a power of ten),
// weights (the integer times a factor), their neighbours a unit in the last place away, and
// the edges: zeros, the smallest and largest written from decimals, powers of two, halves.
TEST(DataObject, StreamedJsonWritesRealsAsTheDumpedForm) {
  std::vector<double> values = {0.0,      -0.0,        1e-4,      9.9999e-5,   1.5e-4,    0.1,         0.2,
                                0.1 + 0.2, 1.005,      2.675,     0.125,       0.5,       1024.0,      1023.9999,
                                2047.9999, 0.9999,     1.9999,    2147483647.9999, 2147483648.0, -2147483647.5, 1e15,
                                123456.789, 99999.9999, 4.35,     0.015,       1e-5,      5e-324,      1e300};
  for (int64_t n = -3000; n <= 3000; ++n)
    for (int64_t scaled : {n, n * 7919 + 13, n * 715827})
      for (double power : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
        values.push_back(static_cast<double>(scaled) / power);
        values.push_back(static_cast<double>(scaled) * (1 / power));
      }
  const size_t made = values.size();
  for (size_t i = 0; i < made; ++i)
    for (double toward : {-INFINITY, INFINITY}) values.push_back(std::nextafter(values[i], toward));
  CVXObjectPluPrice entry;
  for (double value : values) {
    entry.Price(value);
    ASSERT_EQ(vxjson::Dump(vxjson::ToJson(entry)), Streamed(entry)) << std::hexfloat << value;
  }
}

// The text of a real, as nlohmann prints it, in both forms: ".0" after an integral value, the
// fixed form from 1e-4 to 15 digits before the point and the exponent's sign and two digits
// past them, "null" for what JSON cannot hold, and the library's digits where they are not
// the standard library's shortest and nearest (std::to_chars gives 239.61036, 0.033170293 and
// 1.2381497353139132e+15 for the last three).
TEST(DataObject, JsonWritesRealsAsNlohmannPrintsThem) {
  const std::pair<double, const char*> table[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {-5.0, "-5.0"},
      {0.5, "0.5"},
      {2147483648.0, "2147483648.0"},
      {4294967296.5, "4294967296.5"},
      {123456789012345.0, "123456789012345.0"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1e+15"},
      {1e16, "1e+16"},
      {1e20, "1e+20"},
      {-1e21, "-1e+21"},
      {1e100, "1e+100"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {1e-4, "0.0001"},
      {0.00012345, "0.00012345"},
      {-1e-5, "-1e-05"},
      {1.5e-7, "1.5e-07"},
      {-1e-300, "-1e-300"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {12345 * 0.001, "12.345"},
      {0.0001 * 3, "0.00030000000000000003"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {239.61036, "239.61035999999999"},
      {0.033170293, "0.033170293000000003"},
      {1238149735313913.25, "1.2381497353139133e+15"},
  };
  CVXObjectPluPrice entry;
  for (const auto& [value, text] : table) {
    entry.Price(value);
    const std::string expected = std::string("{\"Price\":") + text + "}";
    EXPECT_EQ(expected, vxjson::Dump(vxjson::ToJson(entry))) << std::hexfloat << value;
    EXPECT_EQ(expected, Streamed(entry)) << std::hexfloat << value;
  }
}

// The streamed form writes the standard library's shortest digits only where they are the
// JSON library's: doubles of every bit pattern from 1e-4 to 2^31, where it may, and the
// doubles of few binary places there, which lie halfway between two decimals of 17 digits.
TEST(DataObject, StreamedJsonWritesAnyRealAsTheDumpedForm) {
  std::mt19937_64 random(27);
  std::vector<double> values;
  for (int i = 0; i < 40000; ++i) {
    const uint64_t exponent = 1023 - 14 + random() % 45;  // 2^-14 to 2^31
    const uint64_t bits = (exponent << 52) | (random() & ((uint64_t{1} << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
    const auto dyadic = static_cast<double>(random() >> (11 + random() % 40));
    values.push_back(std::ldexp(dyadic, -static_cast<int>(random() % 60)));
  }
  CVXObjectPluPrice entry;
  for (double value : values) {
    entry.Price(value);
    ASSERT_EQ(vxjson::Dump(vxjson::ToJson(entry)), Streamed(entry)) << std::hexfloat << value;
  }
}

TEST(DataObject, StreamedJsonMasksTheNamedTextAtEveryDepth) {
  CVXObjectItem item;
  item.PluNo(7);
  auto* description = CVXObjectDescription::CreateInstance(nullptr);
  description->Text("secret");
  item.Descriptions()->push_back(description);
  item.AlternativeItemIDs()->push_back(const_cast<char*>("kept"));  // a list of texts is not a text member
  const vxjson::MaskedText masked{"Text", "***"};
  EXPECT_EQ(R"({"AlternativeItemIDs":["kept"],"Descriptions":[{"Text":"***"}],"PluNo":7})", Streamed(item, &masked));
  // Taken out before the item is destroyed, because it would otherwise free a string literal.
  item.AlternativeItemIDs()->clear();
}

// ctest runs each test in a process of its own, side by side: each gets its own folder.
class XmlFile : public ::testing::Test {
 protected:
  // Must be declared before path, which is initialised from it.
  ScratchFolder scratch;
  std::filesystem::path path = scratch.Path() / "datas.xml";
  // The stream is a temporary, so the text is flushed and closed before the caller reads the file.
  void Write(const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(XmlFile, ContainerRoundTripKeepsEntryClasses) {
  CVXObjectDatas datas;
  auto* bram = CVXObjectBram::CreateInstance(nullptr);
  bram->DataFile("scale-7.Bram");
  datas.Data()->push_back(bram);
  auto* plain = CVXObjectData::CreateInstance(nullptr);
  plain->DataFile("other");
  datas.Data()->push_back(plain);
  ASSERT_TRUE(datas.SerializeToFile(path.string().c_str())) << datas.ErrorMsg();

  CVXObjectDatas back;
  ASSERT_TRUE(back.DeSerializeFromFile(path.string().c_str())) << back.ErrorMsg();
  ASSERT_EQ(2u, back.Data()->size());
  // The class is restored from the file, so a Bram entry does not come back as its base class.
  EXPECT_STREQ("CVXObjectBram", (*back.Data())[0]->ClassName());
  EXPECT_STREQ("scale-7.Bram", (*back.Data())[0]->DataFile());
  EXPECT_STREQ("CVXObjectData", (*back.Data())[1]->ClassName());
  EXPECT_EQ(nullptr, back.ErrorMsg());
}

TEST_F(XmlFile, RefusedFilesLeaveNoPartialContainer) {
  struct Case {
    const char* text;
    const char* error;  // part of ErrorMsg
  };
  // The second case has a valid entry before the unknown one, so a partly read list would show.
  // The last is refused for having a document type declaration at all.
  const Case cases[] = {
      {"<Datas><Data><Bram DataFile=\"a\"/>", "line 1"},
      {"<Datas><Data><Bram DataFile=\"a\"/><Brum/></Data></Datas>", "Datas.Data[1]: unknown element <Brum>"},
      {"<Datas><Data><Bram Colour=\"1\"/></Data></Datas>", "Datas.Data[0].Colour: unknown attribute"},
      {"<Other/>", "root element <Other> is not <Datas>"},
      {"<!DOCTYPE Datas [<!ENTITY x \"boom\">]><Datas><Data><Bram DataFile=\"&x;\"/></Data></Datas>",
       "document type declaration"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    CVXObjectDatas datas;
    auto* kept = CVXObjectBram::CreateInstance(nullptr);
    datas.Data()->push_back(kept);
    EXPECT_FALSE(datas.DeSerializeFromFile(path.string().c_str())) << c.text;
    ASSERT_NE(nullptr, datas.ErrorMsg());
    EXPECT_NE(nullptr, std::strstr(datas.ErrorMsg(), c.error)) << datas.ErrorMsg();
    ASSERT_EQ(1u, datas.Data()->size());
    // Comparing pointers shows that the old entry itself stayed, not an equal one built anew.
    EXPECT_EQ(kept, (*datas.Data())[0]);
  }
  CVXObjectDatas missing;
  EXPECT_FALSE(missing.DeSerializeFromFile((path.string() + ".none").c_str()));
  EXPECT_NE(nullptr, std::strstr(missing.ErrorMsg(), "cannot read"));
}

}  // namespace
