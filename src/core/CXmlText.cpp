#include "core/CXmlText.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

namespace
{
/** Copies a parsed document into JUCE's element tree without recursion, in time linear in the
    document: each element's children are copied from the last to the first and put in front
    (adding one at the end of a JUCE element walks all its children). JUCE keeps element and
    attribute names in one sorted pool and looks through an element's attributes for each one it
    adds, so the names a text may use and the attributes of an element are bounded too. Nesting
    deeper than kMaxElementDepth, or more names, stops the copy. */
class TreeCopier
{
public:
    /** Copies what rootNode holds into root; false with the reason when the text goes past a bound. */
    bool copyChildren(const pugi::xml_node& rootNode, juce::XmlElement* root)
    {
        struct Pending
        {
            pugi::xml_node node;
            juce::XmlElement* element;
            int level;
        };
        std::vector<Pending> pending { { rootNode, root, 1 } };
        while (!pending.empty())
        {
            const auto parent = pending.back();
            pending.pop_back();
            for (auto node = parent.node.last_child(); node; node = node.previous_sibling())
            {
                if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
                {
                    parent.element->prependChildElement(
                        juce::XmlElement::createTextElement(juce::String::fromUTF8(node.value())));
                    continue;
                }
                if (node.type() != pugi::node_element)
                    continue;
                if (parent.level + 1 > CXmlText::kMaxElementDepth)
                {
                    refusal = "elements are nested more than " + juce::String(CXmlText::kMaxElementDepth) + " levels deep";
                    return false;
                }
                if (!withinBounds(node))
                    return false;
                if (auto* element = copyElement(node))
                {
                    parent.element->prependChildElement(element);
                    pending.push_back({ node, element, parent.level + 1 });
                }
            }
        }
        return true;
    }

    /** False, with the reason, when the element has too many attributes or brings the text's
        names past their bound. */
    bool withinBounds(const pugi::xml_node& node)
    {
        names.insert(node.name());
        int attributes = 0;
        for (auto attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
        {
            if (++attributes > CXmlText::kMaxAttributes)
            {
                refusal = "an element has more than " + juce::String(CXmlText::kMaxAttributes) + " attributes";
                return false;
            }
            names.insert(attribute.name());
        }
        if ((int) names.size() > CXmlText::kMaxNames)
        {
            refusal = "the text uses more than " + juce::String(CXmlText::kMaxNames) + " names";
            return false;
        }
        return true;
    }

    juce::String refusal;

    /** The element with its attributes, no children; null when its name is no XML name. */
    static juce::XmlElement* copyElement(const pugi::xml_node& node)
    {
        const auto name = juce::String::fromUTF8(node.name());
        if (!juce::XmlElement::isValidXmlName(name))
            return nullptr;
        auto* element = new juce::XmlElement(name);
        for (auto attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
        {
            const auto attributeName = juce::String::fromUTF8(attribute.name());
            if (juce::XmlElement::isValidXmlName(attributeName))
                element->setAttribute(juce::Identifier(attributeName), juce::String::fromUTF8(attribute.value()));
        }
        return element;
    }

private:
    // The names point into the parsed document, which outlives the copy.
    std::unordered_set<std::string_view> names;
};

void setError(juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}
} // namespace

std::unique_ptr<juce::XmlElement> CXmlText::parse(const char* utf8, size_t size, juce::String* error,
                                                  eDocumentType documentType)
{
    pugi::xml_document document;
    // pugixml skips a document type without looking into it; asked to keep it as a node, it still
    // expands nothing, so the node only tells that there is one.
    const auto options = documentType == eDocumentTypeRefused ? pugi::parse_default | pugi::parse_doctype
                                                              : pugi::parse_default;
    const auto parsed = document.load_buffer(utf8, size, options, pugi::encoding_utf8);
    if (!parsed)
    {
        setError(error, juce::String(parsed.description()) + " at byte " + juce::String((juce::int64) parsed.offset));
        return nullptr;
    }
    if (documentType == eDocumentTypeRefused)
        for (auto node = document.first_child(); node; node = node.next_sibling())
            if (node.type() == pugi::node_doctype)
            {
                setError(error, "the text declares a document type");
                return nullptr;
            }
    const auto rootNode = document.document_element();
    TreeCopier copier;
    std::unique_ptr<juce::XmlElement> root;
    if (rootNode && copier.withinBounds(rootNode))
        root.reset(TreeCopier::copyElement(rootNode));
    if (root == nullptr)
    {
        setError(error, copier.refusal.isNotEmpty() ? copier.refusal : juce::String("no document element"));
        return nullptr;
    }
    if (!copier.copyChildren(rootNode, root.get()))
    {
        setError(error, copier.refusal);
        return nullptr;
    }
    return root;
}

std::unique_ptr<juce::XmlElement> CXmlText::parse(const juce::String& text, juce::String* error,
                                                  eDocumentType documentType)
{
    return parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), error, documentType);
}

juce::String CXmlText::bounded(const juce::String& text)
{
    if (auto xml = parse(text))
        return xml->toString();
    return {};
}
