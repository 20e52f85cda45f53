// The XML reader of the attribute layouts: the forms of tags and values it must read alike, and
// the malformed input it must read without failing.
#include "text/xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_archive.h"

namespace telmo {
namespace {

using testing::In1251;

// "name=value" of every attribute of every element in document order, each element as
// "<name attributes>" and its children inside "{...}".
std::string Describe(const XmlTree& tree, const XmlTree::Element* element,
                     const std::vector<std::string>& attributes) {
  std::string out;
  for (; element != nullptr; element = tree.Next(element)) {
    out += "<" + std::string(element->name);
    for (const std::string& name : attributes) {
      if (const auto value = tree.Attribute(element, name))
        out += " " + name + "=" + std::string(*value);
    }
    out += ">";
    if (tree.Child(element) != nullptr) {
      out += "{" + Describe(tree, tree.Child(element), attributes) + "}";
    }
  }
  return out;
}

TEST(XmlTreeTest, ReadsTheFormsOfTagsAndValuesAlike) {
  struct Case {
    const char* name;
    std::string xml;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"double quotes, self-closing", R"(<a x="1" y="2"><b x="3"/></a>)", "<a x=1 y=2>{<b x=3>}"},
      {"single quotes, open and close", "<a x='1' y='2'><b x='3'></b></a>", "<a x=1 y=2>{<b x=3>}"},
      {"blanks and line ends inside tags", "<a\r\n x = \"1\"\n\ty='2' ><b\nx=\"3\"\n/></a >",
       "<a x=1 y=2>{<b x=3>}"},
      {"a quote of the other kind inside a value", R"(<a x="it's" y='say "hi"'/>)",
       "<a x=it's y=say \"hi\">"},
      {"entities", R"(<a x="&quot;R&quot; &amp; &lt;S&gt; &apos;" y="&#65;&#x42;"/>)",
       "<a x=\"R\" & <S> ' y=AB>"},
      {"unknown entity and lone ampersand stay", R"(<a x="&nbsp; & b" y="&#;"/>)",
       "<a x=&nbsp; & b y=&#;>"},
      {"line ends in a value read as blanks", "<a x=\"1\r\n2\t3\"/>", "<a x=1  2 3>"},
      {"entities and line ends past the first eight bytes of a long value",
       "<a x=\"0123456789&amp;abcdef\" y=\"0123456\n89abcdef\n\"/>",
       "<a x=0123456789&abcdef y=0123456 89abcdef >"},
      {"declaration, comments, instructions, CDATA passed over",
       "<?xml version=\"1.0\"?><!DOCTYPE a><!-- <b x=\"9\"/> --><a x=\"1\"><![CDATA[<c/>]]>"
       "<?pi <d/>?><b x=\"2\"/></a>",
       "<a x=1>{<b x=2>}"},
      {"text content is not kept", "<a>text<b x=\"1\">more</b>tail</a>", "<a>{<b x=1>}"},
      {"elements open at the end are closed there", "<a x=\"1\"><b x=\"2\"><c x=\"3\"/>",
       "<a x=1>{<b x=2>{<c x=3>}}"},
      {"a closing tag closes what opened inside it", "<a><b><c></b><d/></a>", "<a>{<b>{<c>}<d>}"},
      {"a closing tag of no open element is passed over", "<a></z><b/></a>", "<a>{<b>}"},
      {"an attribute without a quoted value is passed over", "<a x=1 y y=\"2\" =\"3\"/>",
       "<a y=2>"},
      {"a tag cut by the end of the text keeps what it read", "<a><b x=\"1\" y=\"2",
       "<a>{<b x=1>}"},
      {"siblings at the top", "<a x=\"1\"/><a x=\"2\"/>", "<a x=1><a x=2>"},
      {"a '<' without a name is no tag", "< a x=\"1\"/><b/>", "<b>"},
  };
  for (const Case& c : cases) {
    XmlTree tree;
    tree.Parse(c.xml);
    EXPECT_EQ(Describe(tree, tree.Root(), {"x", "y"}), c.expected) << c.name;
  }
}

TEST(XmlTreeTest, NumericEntitiesDecodeToWindows1251) {
  XmlTree tree;
  // Д (U+0414), ё (U+0451), № (U+2116), and a character 1251 lacks (U+4E2D).
  const std::string xml = R"(<a x="&#1044;&#x451;&#8470;&#x4E2D;"/>)";
  tree.Parse(xml);
  EXPECT_EQ(tree.Attribute(tree.Root(), "x").value_or(""), In1251("Дё№?"));
}

TEST(XmlTreeTest, FindsChildrenAndPathsByName) {
  XmlTree tree;
  const std::string xml = In1251(
      "<Файл><Документ КНД=\"1\"><СвНА ОКТМО=\"45\"/><НДФЛ-2 НомСпр=\"1\"/><НДФЛ-2 НомСпр=\"2\"/>"
      "</Документ></Файл>");
  tree.Parse(xml);
  const XmlTree::Element* document = tree.Path(tree.Root(), {In1251("Документ")});
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(tree.Attribute(document, In1251("КНД")).value_or(""), "1");
  EXPECT_EQ(tree.Attribute(tree.Child(document, In1251("СвНА")), In1251("ОКТМО")).value_or(""),
            "45");
  std::vector<std::string> numbers;
  const std::string statement = In1251("НДФЛ-2");
  for (const XmlTree::Element* e = tree.Child(document, statement); e != nullptr;
       e = tree.Next(e, statement)) {
    numbers.emplace_back(tree.Attribute(e, In1251("НомСпр")).value_or(""));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(tree.Path(tree.Root(), {In1251("Документ"), In1251("Нет")}), nullptr);
  EXPECT_FALSE(tree.Attribute(nullptr, "x").has_value());
  EXPECT_FALSE(tree.Attribute(document, In1251("Нет")).has_value());
}

TEST(XmlTreeTest, NamesOfOneSizeAndOneFirstAndLastByteAreToldApartByAnyByte) {
  // Names are compared a word at a time: names differing in one inner byte, at each size the
  // comparison treats apart (under four bytes, under eight, eight and over, beyond a word).
  for (const size_t size : {3, 5, 7, 8, 9, 12, 16, 17, 24}) {
    for (size_t inner = 1; inner + 1 < size; ++inner) {
      const std::string name(size, 'n');
      std::string other = name;
      other[inner] = 'o';
      const std::string xml = "<a " + other + "=\"other\" " + name + "=\"name\"/>";
      XmlTree tree;
      tree.Parse(xml);
      SCOPED_TRACE(other);
      EXPECT_EQ(tree.Attribute(tree.Root(), name).value_or(""), "name");
      EXPECT_EQ(tree.Attribute(tree.Root(), other).value_or(""), "other");
      EXPECT_EQ(tree.Attribute(tree.Root(), name + "n"), std::nullopt);
    }
  }
}

TEST(XmlTreeTest, ATreeIsReadAgainFromScratch) {
  XmlTree tree;
  const std::string first = R"(<a x="&amp;1"><b/></a>)";
  const std::string second = R"(<c x="2"/>)";
  tree.Parse(first);
  tree.Parse(second);
  EXPECT_EQ(Describe(tree, tree.Root(), {"x"}), "<c x=2>");
  tree.Parse("");
  EXPECT_EQ(tree.Root(), nullptr);
}

}  // namespace
}  // namespace telmo
