#include "STLFileBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int kTTIBlockSize = 128;
// The text field of a TTI block filled with unused-space codes.
constexpr uint8_t kUnusedTextByte = 0x8F;

std::string CountText(size_t count) {
  char text[16];
  std::snprintf(text, sizeof text, "%05zu", count);
  return text;
}

// 10:00:00:00 plus `seconds`.
TFixtureTimeCode TimeCodeAt(int seconds) {
  const int total = 10 * 3600 + seconds;
  return {static_cast<uint8_t>(total / 3600), static_cast<uint8_t>(total / 60 % 60), static_cast<uint8_t>(total % 60),
          0};
}

void AppendTTI(std::vector<uint8_t>& bytes, const TFixtureTTI& block) {
  std::array<uint8_t, kTTIBlockSize> tti;
  tti.fill(kUnusedTextByte);
  tti[0] = 0;  // subtitle group number
  tti[1] = static_cast<uint8_t>(block.SN & 0xFF);
  tti[2] = static_cast<uint8_t>(block.SN >> 8);
  tti[3] = block.EBN;
  tti[4] = block.CS;
  std::copy(block.TCI.begin(), block.TCI.end(), tti.begin() + 5);
  std::copy(block.TCO.begin(), block.TCO.end(), tti.begin() + 9);
  tti[13] = block.VP;
  tti[14] = block.JC;
  tti[15] = block.CF;
  bytes.insert(bytes.end(), tti.begin(), tti.end());
}

}  // namespace

TFixtureTTI MakeTTI(uint16_t sn, TFixtureTimeCode in, TFixtureTimeCode out) {
  TFixtureTTI block;
  block.SN = sn;
  block.TCI = in;
  block.TCO = out;
  return block;
}

TSTLFileBuilder::TSTLFileBuilder() {
  gsi_.fill(' ');
  Set(GSIField::CPN, "850");
  Set(GSIField::DFC, "STL25.01");
  Set(GSIField::DSC, "1");
  Set(GSIField::CCT, "00");
  Set(GSIField::LC, "09");
  Set(GSIField::OPT, "Programme");
  Set(GSIField::OET, "Episode");
  Set(GSIField::TPT, "Translated programme");
  Set(GSIField::TET, "Translated episode");
  Set(GSIField::TN, "Translator");
  Set(GSIField::TCD, "translator@example.org");
  Set(GSIField::SLR, "REF-0001");
  Set(GSIField::CD, "240131");
  Set(GSIField::RD, "240215");
  Set(GSIField::RN, "01");
  Set(GSIField::TNG, "001");
  Set(GSIField::MNC, "40");
  Set(GSIField::MNR, "23");
  Set(GSIField::TCS, "1");
  Set(GSIField::TCP, "10000000");
  Set(GSIField::TCF, "10000000");
  Set(GSIField::TND, "1");
  Set(GSIField::DSN, "1");
  Set(GSIField::CO, "GBR");
  Set(GSIField::PUB, "Publisher");
  Set(GSIField::EN, "Editor");
  Set(GSIField::ECD, "editor@example.org");
}

TSTLFileBuilder& TSTLFileBuilder::Set(TFixtureField field, std::string_view text) {
  for (int i = 0; i < field.Length; ++i) {
    const bool inText = i < static_cast<int>(text.size());
    gsi_[static_cast<size_t>(field.Offset + i)] = inText ? static_cast<uint8_t>(text[static_cast<size_t>(i)]) : ' ';
  }
  if (field.Offset == GSIField::TNB.Offset) tnbSet_ = true;
  if (field.Offset == GSIField::TNS.Offset) tnsSet_ = true;
  return *this;
}

TSTLFileBuilder& TSTLFileBuilder::Add(const TFixtureTTI& block) {
  blocks_.push_back(block);
  return *this;
}

TSTLFileBuilder& TSTLFileBuilder::AddSubtitles(int count) {
  for (int i = 0; i < count; ++i) Add(MakeTTI(static_cast<uint16_t>(i + 1), TimeCodeAt(2 * i), TimeCodeAt(2 * i + 1)));
  return *this;
}

std::vector<uint8_t> TSTLFileBuilder::Bytes() const {
  TSTLFileBuilder counted(*this);
  if (!tnbSet_) counted.Set(GSIField::TNB, CountText(blocks_.size()));
  if (!tnsSet_) counted.Set(GSIField::TNS, CountText(blocks_.size()));
  std::vector<uint8_t> bytes(counted.gsi_.begin(), counted.gsi_.end());
  for (const TFixtureTTI& block : blocks_) AppendTTI(bytes, block);
  return bytes;
}

std::string TSTLFileBuilder::Write(const std::string& path) const { return WriteFixtureFile(path, Bytes()); }

std::string WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}
