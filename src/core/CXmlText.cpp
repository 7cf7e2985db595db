#include "core/CXmlText.h"

#include <vector>

#include <pugixml.hpp>

namespace
{
/** Copies a parsed document into JUCE's element tree without recursion: nesting deeper than
    kMaxElementDepth stops the copy. */
class TreeCopier : public pugi::xml_tree_walker
{
public:
    explicit TreeCopier(juce::XmlElement* root) : parents { root } {}

    bool for_each(pugi::xml_node& node) override
    {
        // The walk's root is at depth 0; its children, at depth() 0, are elements of level 2.
        const auto level = (size_t) depth() + 1;
        parents.resize(level + 1);
        auto* parent = parents[level - 1];
        parents[level] = nullptr;
        if (parent == nullptr)
            return true;

        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        {
            parent->addChildElement(juce::XmlElement::createTextElement(juce::String::fromUTF8(node.value())));
            return true;
        }
        if (node.type() != pugi::node_element)
            return true;
        if ((int) level + 1 > CXmlText::kMaxElementDepth)
        {
            tooDeep = true;
            return false;
        }
        if (auto* element = copyElement(node))
        {
            parent->addChildElement(element);
            parents[level] = element;
        }
        return true;
    }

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

    bool tooDeep = false;

private:
    std::vector<juce::XmlElement*> parents;
};

void setError(juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}
} // namespace

std::unique_ptr<juce::XmlElement> CXmlText::parse(const char* utf8, size_t size, juce::String* error)
{
    pugi::xml_document document;
    const auto parsed = document.load_buffer(utf8, size, pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
    {
        setError(error, juce::String(parsed.description()) + " at byte " + juce::String((juce::int64) parsed.offset));
        return nullptr;
    }
    const auto rootNode = document.document_element();
    std::unique_ptr<juce::XmlElement> root(rootNode ? TreeCopier::copyElement(rootNode) : nullptr);
    if (root == nullptr)
    {
        setError(error, "no document element");
        return nullptr;
    }
    TreeCopier copier(root.get());
    pugi::xml_node walked = rootNode;
    walked.traverse(copier);
    if (copier.tooDeep)
    {
        setError(error, "elements are nested more than " + juce::String(kMaxElementDepth) + " levels deep");
        return nullptr;
    }
    return root;
}

std::unique_ptr<juce::XmlElement> CXmlText::parse(const juce::String& text, juce::String* error)
{
    return parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}

juce::String CXmlText::bounded(const juce::String& text)
{
    if (auto xml = parse(text))
        return xml->toString();
    return {};
}
