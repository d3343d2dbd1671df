#include "platform/Metafile.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "platform/MetafileRecords.h"
#include "platform/Stream.h"

namespace {
std::atomic<TMetafilePlayer> g_Player{nullptr};
}

void TMetafile::InstallPlayer(TMetafilePlayer player) { g_Player.store(player); }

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

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
    const TMetafilePlayer player = g_Player.load();
    if (!player) throw EInvalidGraphicOperation("No metafile player is installed");
    player(*this, canvas, rect);
}

void TMetafile::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(m_Records.data(), static_cast<int64_t>(m_Records.size()));
}

void TMetafile::LoadFromStream(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    std::vector<uint8_t> records(static_cast<size_t>(std::max<int64_t>(left, 0)));
    stream.ReadBuffer(records.data(), static_cast<int64_t>(records.size()));
    m_Records = std::move(records);
    const auto header = ReadMetafileHeader(m_Records);
    m_Width = header ? header->Width : 0;
    m_Height = header ? header->Height : 0;
    Changed();
}
