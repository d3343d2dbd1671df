// Items and the lists that own them.

#include <algorithm>

#include "colour/GIFException.h"
#include "gif/Extensions.h"
#include "platform/Stream.h"

TGIFItem::~TGIFItem() {
    if (m_List) m_List->Detach(this).release();  // destroyed directly: leave the list first
}

void TGIFItem::ReportWarning(int severity, const std::string& text) {
    if (m_Document) m_Document->ReportWarning(*this, severity, text);
}

void TGIFItem::WriteToFile(const std::string& path) {
    TFileStream stream(path, TFileMode::Create);
    SaveToStream(stream);
}

void TGIFItem::ReadFromFile(const std::string& path) {
    TFileStream stream(path, TFileMode::OpenRead);
    LoadFromStream(stream);
}

TGIFList::~TGIFList() { Reset(); }

TGIFItem* TGIFList::ItemAt(int index) const {
    if (index < 0 || index >= ItemCount()) throw GIFException("List index out of bounds (" + std::to_string(index) + ")");
    return m_Items[static_cast<size_t>(index)];
}

int TGIFList::IndexOf(const TGIFItem* item) const {
    const auto it = std::find(m_Items.begin(), m_Items.end(), item);
    return it == m_Items.end() ? -1 : static_cast<int>(it - m_Items.begin());
}

int TGIFList::AppendItem(std::unique_ptr<TGIFItem> item) {
    // Room first, so that nothing can fail once the item is taken over; doubling keeps appends
    // constant time however many blocks a file holds.
    if (m_Items.size() == m_Items.capacity()) m_Items.reserve(std::max<size_t>(8, m_Items.capacity() * 2));
    item->m_List = this;
    m_Items.push_back(item.release());
    return ItemCount() - 1;
}

void TGIFList::DeleteAt(int index) {
    TGIFItem* item = ItemAt(index);
    m_Items.erase(m_Items.begin() + index);
    item->m_List = nullptr;
    delete item;
}

std::unique_ptr<TGIFItem> TGIFList::Detach(TGIFItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    m_Items.erase(m_Items.begin() + index);
    item->m_List = nullptr;
    return std::unique_ptr<TGIFItem>(item);
}

void TGIFList::Reset() {
    // First to last, each leaving the list before it goes; taken from the back of a reversed
    // list, so that a long list is not shifted once per item.
    std::reverse(m_Items.begin(), m_Items.end());
    while (!m_Items.empty()) {
        TGIFItem* item = m_Items.back();
        m_Items.pop_back();
        item->m_List = nullptr;
        delete item;
    }
}

void TGIFList::ReportWarning(int severity, const std::string& text) {
    if (m_Document) m_Document->ReportWarning(*this, severity, text);
}

void TGIFList::SaveToStream(TStream& stream) {
    for (TGIFItem* item : m_Items) item->SaveToStream(stream);
}

TGIFSubImage* TGIFImageList::ItemAt(int index) const { return static_cast<TGIFSubImage*>(TGIFList::ItemAt(index)); }

int TGIFImageList::Append(std::unique_ptr<TGIFSubImage> frame) { return AppendItem(std::move(frame)); }

std::unique_ptr<TGIFSubImage> TGIFImageList::Detach(TGIFSubImage* frame) {
    return std::unique_ptr<TGIFSubImage>(static_cast<TGIFSubImage*>(TGIFList::Detach(frame).release()));
}

TGIFExtension* TGIFExtensionList::ItemAt(int index) const {
    return static_cast<TGIFExtension*>(TGIFList::ItemAt(index));
}

int TGIFExtensionList::Append(std::unique_ptr<TGIFExtension> extension) { return AppendItem(std::move(extension)); }

std::unique_ptr<TGIFExtension> TGIFExtensionList::Detach(TGIFExtension* extension) {
    return std::unique_ptr<TGIFExtension>(static_cast<TGIFExtension*>(TGIFList::Detach(extension).release()));
}
