#pragma once
// Builds EBU STL files for the tests: a GSI block from its fields and TTI
// blocks from theirs. The layout is written down here apart from the
// module's, so that a wrong offset in the module shows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A GSI text field: offset and length in the block.
struct TFixtureField {
  int Offset;
  int Length;
};

namespace GSIField {
inline constexpr TFixtureField CPN{0, 3};
inline constexpr TFixtureField DFC{3, 8};
inline constexpr TFixtureField DSC{11, 1};
inline constexpr TFixtureField CCT{12, 2};
inline constexpr TFixtureField LC{14, 2};
inline constexpr TFixtureField OPT{16, 32};
inline constexpr TFixtureField OET{48, 32};
inline constexpr TFixtureField TPT{80, 32};
inline constexpr TFixtureField TET{112, 32};
inline constexpr TFixtureField TN{144, 32};
inline constexpr TFixtureField TCD{176, 32};
inline constexpr TFixtureField SLR{208, 16};
inline constexpr TFixtureField CD{224, 6};
inline constexpr TFixtureField RD{230, 6};
inline constexpr TFixtureField RN{236, 2};
inline constexpr TFixtureField TNB{238, 5};
inline constexpr TFixtureField TNS{243, 5};
inline constexpr TFixtureField TNG{248, 3};
inline constexpr TFixtureField MNC{251, 2};
inline constexpr TFixtureField MNR{253, 2};
inline constexpr TFixtureField TCS{255, 1};
inline constexpr TFixtureField TCP{256, 8};
inline constexpr TFixtureField TCF{264, 8};
inline constexpr TFixtureField TND{272, 1};
inline constexpr TFixtureField DSN{273, 1};
inline constexpr TFixtureField CO{274, 3};
inline constexpr TFixtureField PUB{277, 32};
inline constexpr TFixtureField EN{309, 32};
inline constexpr TFixtureField ECD{341, 32};
}  // namespace GSIField

// Hours, minutes, seconds, frames.
using TFixtureTimeCode = std::array<uint8_t, 4>;

// The fields of one TTI block; the defaults make a valid block.
struct TFixtureTTI {
  uint16_t SN = 1;
  uint8_t CS = 0;
  TFixtureTimeCode TCI{10, 0, 0, 0};
  TFixtureTimeCode TCO{10, 0, 2, 0};
  uint8_t VP = 20;
  uint8_t JC = 2;
  uint8_t CF = 0;
  uint8_t EBN = 0xFF;  // extension block number: 0xFF for the last block of a subtitle
};

// A valid block of subtitle `sn` shown from `in` to `out`.
TFixtureTTI MakeTTI(uint16_t sn, TFixtureTimeCode in, TFixtureTimeCode out);

class TSTLFileBuilder {
 public:
  // A valid GSI block at 25 frames per second and no TTI block.
  TSTLFileBuilder();

  // Writes the bytes of `text` into the field, padded with blanks; a longer
  // text is cut. TNB and TNS count the blocks added unless they are set here.
  TSTLFileBuilder& Set(TFixtureField field, std::string_view text);

  TSTLFileBuilder& Add(const TFixtureTTI& block);
  // `count` valid subtitles numbered from 1, one second each, from 10:00:00:00
  // on every other second.
  TSTLFileBuilder& AddSubtitles(int count);

  std::vector<uint8_t> Bytes() const;
  // Writes Bytes() to `path` and returns the path.
  std::string Write(const std::string& path) const;

 private:
  std::array<uint8_t, 1024> gsi_{};
  std::vector<TFixtureTTI> blocks_;
  bool tnbSet_ = false;
  bool tnsSet_ = false;
};

// Writes `bytes` to `path` and returns the path.
std::string WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes);
