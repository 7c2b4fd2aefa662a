#pragma once
// Loading one atom object from bytes built in code, with its report lines
// recorded; and the table of a class's minimum length.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "frame/JobReportRecorder.h"
#include "modules/movrex/QTBaseAtom.h"
#include "movrex/BoxBuilder.h"

using Lines = std::vector<TJobReportLine>;

inline TJobReportLine ErrorLine(int32_t rule, const std::string& text) { return {6, 3, rule, text}; }
inline TJobReportLine WarningLine(int32_t rule, const std::string& text) { return {6, 2, rule, text}; }

// An atom of class Atom loaded from `bytes` (the first `length` of them,
// all when negative) without a parent, its lines recorded.
template <class Atom>
struct Loaded {
  std::unique_ptr<TJobReportRecorder> recorder = std::make_unique<TJobReportRecorder>();
  std::unique_ptr<Atom> atom;
  HRESULT result = E_FAIL;

  const Lines& lines() const { return recorder->Lines(); }
  Atom* operator->() const { return atom.get(); }
};

template <class Atom, class... Extra>
Loaded<Atom> LoadAtom(const boxes::Bytes& bytes, int64_t length = -1, Extra... extra) {
  Loaded<Atom> loaded;
  loaded.atom = std::make_unique<Atom>(nullptr, extra...);
  loaded.atom->SetReportFunction(&TJobReportRecorder::Record, loaded.recorder.get());
  // A copy of exactly the bytes handed, so that a read past them is caught
  // by the address sanitizer.
  const size_t count = length < 0 ? bytes.size() : static_cast<size_t>(length);
  std::vector<uint8_t> block(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
  loaded.result = loaded.atom->LoadFromMemory(block.data(), static_cast<int64_t>(block.size()));
  return loaded;
}

// One row of a class's minimum-length table.
struct MinimumCase {
  std::string type;  // the four type bytes
  int64_t minimum;
  int32_t rule;
  std::string text;  // followed by the path text, here the type
  std::function<std::unique_ptr<TQTBaseAtom>()> create;
};

template <class Atom>
std::function<std::unique_ptr<TQTBaseAtom>()> Creates() {
  return [] { return std::make_unique<Atom>(nullptr); };
}

// At minimum - 1 bytes: exactly one Error line with the class's text and
// rule and E_FAIL; at the minimum (all bytes zero) no line and S_OK.
inline void ExpectMinimum(const MinimumCase& c) {
  SCOPED_TRACE(c.type);
  const boxes::Bytes bytes = boxes::box(c.type, boxes::zeros(static_cast<size_t>(c.minimum - 8)));
  for (const int64_t length : {c.minimum - 1, c.minimum}) {
    TJobReportRecorder recorder;
    std::unique_ptr<TQTBaseAtom> atom = c.create();
    atom->SetReportFunction(&TJobReportRecorder::Record, &recorder);
    std::vector<uint8_t> block(bytes.begin(), bytes.begin() + length);
    const HRESULT result = atom->LoadFromMemory(block.data(), length);
    if (length < c.minimum) {
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(recorder.Lines(), Lines{ErrorLine(c.rule, c.text + c.type)});
    } else {
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(recorder.Lines(), Lines{});
    }
  }
}

// The bytes of boxes::pattern() as an atom body: the byte at atom offset k
// is 0x11 + (k - 8). P<width>(k) is the big-endian value of the field at k.
inline uint64_t PatternField(int64_t k, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(0x11 + (k - 8) + i);
  return value;
}
inline uint32_t P8(int64_t k) { return static_cast<uint32_t>(PatternField(k, 1)); }
inline uint32_t P16(int64_t k) { return static_cast<uint32_t>(PatternField(k, 2)); }
inline uint32_t P24(int64_t k) { return static_cast<uint32_t>(PatternField(k, 3)); }
inline uint32_t P32(int64_t k) { return static_cast<uint32_t>(PatternField(k, 4)); }
inline uint64_t P64(int64_t k) { return PatternField(k, 8); }
// The pattern bytes of [k, k + count).
inline std::vector<uint8_t> PBytes(int64_t k, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0x11 + (k - 8) + static_cast<int64_t>(i));
  return bytes;
}
// An atom of `type` whose body is the pattern, `length` bytes in all.
inline boxes::Bytes PatternAtom(const std::string& type, size_t length) {
  return boxes::box(type, boxes::pattern(length - 8));
}
template <size_t N>
std::vector<uint8_t> AsVector(const std::array<uint8_t, N>& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Save writes back what load read from `bytes`; a block one byte short of
// the whole atom is refused with the class's debug line ending in `reason`
// and left as it was.
inline void ExpectSaveRoundTrip(const boxes::Bytes& bytes, const std::function<std::unique_ptr<TQTBaseAtom>()>& create,
                                const std::string& reason) {
  std::unique_ptr<TQTBaseAtom> atom = create();
  SCOPED_TRACE(FourCCToText(TAtomReader(bytes.data(), static_cast<int64_t>(bytes.size())).U32(4)));
  ASSERT_EQ(atom->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size())), S_OK);
  boxes::Bytes saved(bytes.size(), 0);
  EXPECT_EQ(atom->SaveToMemory(saved.data(), static_cast<int64_t>(saved.size())), S_OK);
  EXPECT_EQ(saved, bytes);
  std::vector<uint8_t> shorter(bytes.size() - 1, 0xEE);  // exactly sized, so a write past it is caught
  DebugLines debug;
  EXPECT_EQ(atom->SaveToMemory(shorter.data(), static_cast<int64_t>(shorter.size())), E_FAIL);
  EXPECT_EQ(shorter, std::vector<uint8_t>(bytes.size() - 1, 0xEE));
  const std::string className = dynamic_cast<TQTLeafAtom&>(*atom).Completeness().ClassName;
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in " + className + ".SaveToMemory - " + reason});
}
