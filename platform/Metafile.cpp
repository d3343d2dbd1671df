#include "platform/Metafile.h"

#include "platform/Exceptions.h"
#include "platform/Stream.h"

void TMetafile::Assign(const TPersistent& source) {
    const auto* metafile = dynamic_cast<const TMetafile*>(&source);
    if (!metafile) {
        TGraphic::Assign(source);
        return;
    }
    m_Records = metafile->m_Records;
    m_Width = metafile->m_Width;
    m_Height = metafile->m_Height;
    Changed();
}

void TMetafile::Draw(TCanvas&, const TRect&) {
    throw EInvalidGraphicOperation("Metafiles cannot be drawn yet");
}

void TMetafile::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(m_Records.data(), static_cast<int64_t>(m_Records.size()));
}

void TMetafile::LoadFromStream(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    std::vector<uint8_t> records(static_cast<size_t>(std::max<int64_t>(left, 0)));
    stream.ReadBuffer(records.data(), static_cast<int64_t>(records.size()));
    m_Records = std::move(records);
    Changed();
}
