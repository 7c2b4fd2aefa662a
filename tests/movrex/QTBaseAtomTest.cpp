// The atom base class and the module's byte-order, text and time helpers.

#include "modules/movrex/QTBaseAtom.h"

#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.h"
#include "frame/JobReportRecorder.h"
#include "movrex/BoxBuilder.h"

using namespace boxes;

namespace {

// Pins down the helpers that decode atom bytes and the base class that builds the atom tree from
// them. The helper tests pass literal bytes to free functions and to the bounded reader, including
// input that is null or too short. The atom tests build small trees in memory: an atom is created
// under its parent, given the parent's callbacks, loaded from a header and only then added. That
// order matters, because an atom's offset depends on the siblings added before it. Reports and
// debug lines are caught by recorders and compared word for word.
TEST(QTUtilsTest, SwapsBytes) {
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(QTUtilsTest, FourCCToTextTurnsNulIntoBlankAndKeepsOtherBytes) {
  EXPECT_EQ(FourCCToText(0), "    ");
  EXPECT_EQ(FourCCToText(FourCC("moov")), "moov");
  // The bytes are 6D 00 74 6B; only the zero byte in second place changes, to a blank.
  EXPECT_EQ(FourCCToText(0x6D00746Bu), "m tk");
  // A byte above 0x7F passes through unchanged. The hex escape ends before the n, which is no hex
  // digit.
  EXPECT_EQ(FourCCToText(0xA96E616Du), "\xA9nam");
}

TEST(QTUtilsTest, MacTimeCountsFrom1904) {
  using namespace std::chrono;
  EXPECT_EQ(MacTimeToDateTime(0), sys_days{year{1904} / January / 1});
  EXPECT_EQ(MacTimeToDateTime(86400), sys_days{year{1904} / January / 2});
  // The largest 32-bit time is 49710 days and 23295 seconds, which is 6:28:15. Read as a signed
  // number it would give a date before 1904.
  EXPECT_EQ(MacTimeToDateTime(0xFFFFFFFFu), sys_days{year{2040} / February / 6} + hours{6} + minutes{28} + seconds{15});
  EXPECT_EQ(MacTimeToText(86400 + 3661), "01/02/04 01:01:01");  // the C locale's short date and long time
}

TEST(QTUtilsTest, ReadCountedStringKeepsPrintableBytesUpToNulOrMaximum) {
  const uint8_t bytes[] = {0x41, 0x0A, 0x42, 0x00, 0x43};
  // Old contents show that the result replaces the text and is not appended to it.
  std::string text = "old";
  // 0x0A is dropped, 0x42 is still taken, and the zero byte ends the text before 0x43.
  EXPECT_TRUE(ReadCountedString(bytes, 5, text));
  EXPECT_EQ(text, "AB");
  EXPECT_TRUE(ReadCountedString(bytes, 1, text));
  EXPECT_EQ(text, "A");
  // The leading 0x03 as well as 0x7F and 0xA9 must not turn up in the text.
  const uint8_t counted[] = {0x03, 'a', 'b', 'c', 0x7F, 0xA9};
  EXPECT_TRUE(ReadCountedString(counted, 6, text));
  EXPECT_EQ(text, "abc");
  DebugLines debug;
  EXPECT_FALSE(ReadCountedString(nullptr, 4, text));
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in ReadCountedString call..."});
}

TEST(QTUtilsTest, BigEndianValuesOfOneToFourBytes) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(ReadBigEndian(bytes, 1), 0x12u);
  EXPECT_EQ(ReadBigEndian(bytes, 3), 0x123456u);
  EXPECT_EQ(ReadBigEndian(bytes, 4), 0x12345678u);
  EXPECT_EQ(ReadBigEndian(nullptr, 4), 0u);
  uint8_t target[4] = {};
  // Only the low three bytes are written, highest first; the fourth byte of the target has to stay
  // 0.
  WriteBigEndian(target, 3, 0xABCDEF);
  EXPECT_EQ(ReadBigEndian(target, 3), 0xABCDEFu);
  EXPECT_EQ(target[3], 0);
}

TEST(QTUtilsTest, ReaderNeverReadsPastItsLength) {
  const Bytes bytes = pattern(6);
  const TAtomReader reader(bytes.data(), 5);  // the sixth byte is out of bounds
  EXPECT_EQ(reader.U32(1), 0x12131415u);
  // Bytes 2 to 5 are wanted but only 2 to 4 are in bounds. The whole value is then 0, not a
  // partial number.
  EXPECT_EQ(reader.U32(2), 0u);
  EXPECT_EQ(reader.U8(-1), 0u);
  EXPECT_EQ(reader.U64(0), 0u);
  uint8_t target[8] = {};
  // From position 3 only two of the ten bytes are left; the result is the number copied.
  EXPECT_EQ(reader.CopyBytes(3, 10, target), 2);
  EXPECT_EQ(reader.CopyBytes(9, 1, target), 0);
  EXPECT_FALSE(reader.Fits(4, 2));
  // An empty range exactly at the end still fits.
  EXPECT_TRUE(reader.Fits(5, 0));
}

// The one header decoder of the parser's, the containers' and the box walk:
// both size forms, and where the bytes run out.
TEST(QTUtilsTest, DecodeAtomHeaderOfBothFormsAndWhereTheBytesEnd) {
  // A cut type leaves even the size at 0 although its four bytes were there, while a cut 64-bit
  // size keeps the 1 and a header length of 8.
  const struct {
    const char* Name;
    Bytes Block;
    int64_t Position;
    THeaderRead Expected;
    uint32_t Size;
    int64_t ExtendedSize;
    int32_t HeaderLength;
  } cases[] = {
      {"32-bit size", cat({zeros(4), box("moov", {zeros(4)})}), 4, THeaderRead::Complete, 12, 0, 8},
      {"64-bit size", box64("mdat", {zeros(4)}), 0, THeaderRead::Complete, 1, 20, 16},
      {"nothing left", box("free", {}), 8, THeaderRead::EndOfFile, 0, 0, 0},
      {"beyond the block", box("free", {}), 20, THeaderRead::EndOfFile, 0, 0, 0},
      {"type cut", cat({u32(8), text("mo")}), 0, THeaderRead::TypeCut, 0, 0, 0},
      {"64-bit size cut", cat({u32(1), text("mdat"), u32(0)}), 0, THeaderRead::ExtendedSizeCut, 1, 0, 8},
  };
  for (const auto& c : cases) {
    TAtomHeader header;
    EXPECT_EQ(DecodeAtomHeader(TAtomReader(c.Block.data(), static_cast<int64_t>(c.Block.size())), c.Position, header),
              c.Expected)
        << c.Name;
    // The position is set even when no header could be read.
    EXPECT_EQ(header.Position, c.Position) << c.Name;
    EXPECT_EQ(header.Size, c.Size) << c.Name;
    EXPECT_EQ(header.ExtendedSize, c.ExtendedSize) << c.Name;
    EXPECT_EQ(header.HeaderLength, c.HeaderLength) << c.Name;
    if (c.Expected == THeaderRead::Complete) {
      EXPECT_EQ(header.Extent(), c.Size == 1 ? c.ExtendedSize : c.Size) << c.Name;
    }
  }
}

// A root as the parser makes it, with callbacks into `recorder`.
struct Tree {
  // Declared before the root so that it is destroyed after it: the root's callback holds its
  // address.
  TJobReportRecorder recorder;
  TQTBaseAtom root{nullptr};
  Tree() { root.SetReportFunction(&TJobReportRecorder::Record, &recorder); }

  // Loads a plain atom from `bytes` under `parent` and adds it.
  TQTBaseAtom& Add(TQTBaseAtom& parent, const Bytes& bytes) {
    // The offset is fixed here, from the parent's state before this atom is added.
    auto atom = std::make_unique<TQTBaseAtom>(&parent);
    // Must come before the load, or findings made while loading would not reach the recorder.
    parent.InstallCallbacks(*atom);
    atom->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The reference stays valid after the move, since the atom itself stays on the heap; it ends
    // when the parent's children are cleared.
    TQTBaseAtom& added = *atom;
    parent.AddChildAtom(std::move(atom));
    return added;
  }
};

TEST(QTBaseAtomTest, HeaderOfBothSizeForms) {
  Tree tree;
  const TQTBaseAtom& small = tree.Add(tree.root, box("free", {zeros(4)}));
  EXPECT_EQ(small.Size, 12u);
  EXPECT_EQ(small.Type, FourCC("free"));
  EXPECT_EQ(small.ExtendedSize, 0);
  EXPECT_EQ(small.HeaderLength(), 8);
  const TQTBaseAtom& large = tree.Add(tree.root, box64("mdat", {zeros(4)}));
  // A 32-bit size of 1 says that the real size follows the type as 64 bits: 16 header bytes and 4
  // of contents make 20.
  EXPECT_EQ(large.Size, 1u);
  EXPECT_EQ(large.ExtendedSize, 20);
  EXPECT_EQ(large.AtomSize(), 20);
  EXPECT_EQ(large.HeaderLength(), 16);
  EXPECT_TRUE(tree.recorder.Lines().empty());
}

TEST(QTBaseAtomTest, ZeroExtendedSizeReportsRule201Once) {
  Tree tree;
  // Takes up 8 + 12 = 20 bytes, which puts the faulty atom at the 0x14 of the expected line.
  tree.Add(tree.root, box("pad ", {zeros(12)}));
  DebugLines debug;
  const TQTBaseAtom& atom = tree.Add(tree.root, cat({u32(1), text("wide"), u64(0)}));
  EXPECT_EQ(atom.ExtendedSize, 0);
  EXPECT_EQ(tree.recorder.Lines(),
            (std::vector<TJobReportLine>{
                {6, 3, 201, "Invalid base atom/box extended size = 0. Atom/Box path: wide (Offset: 0x0000000000000014)"}}));
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TQTBaseAtom.LoadFromMemory - invalid atom extended size."});
}

// Unlike a complete 64-bit size of 0, which reports rule 201, a block that ends too early loads
// with S_OK and no line. Fields that were cut off stay 0, and a size that was complete is kept
// even if the type is not.
TEST(QTBaseAtomTest, ShortBlocksReadOnlyWhatIsThere) {
  struct Case {
    Bytes bytes;
    uint32_t size;
    TFourCC type;
  } cases[] = {
      {{}, 0, 0},
      {{0x00, 0x00, 0x00}, 0, 0},
      {cat({u32(1), text("mo")}), 1, 0},
      {cat({u32(1), text("moov"), u32(7)}), 1, FourCC("moov")},  // half a 64-bit size
  };
  for (const Case& c : cases) {
    TJobReportRecorder recorder;
    TQTBaseAtom atom(nullptr);
    atom.SetReportFunction(&TJobReportRecorder::Record, &recorder);
    EXPECT_EQ(atom.LoadFromMemory(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), S_OK);
    EXPECT_EQ(atom.Size, c.size);
    EXPECT_EQ(atom.Type, c.type);
    EXPECT_EQ(atom.ExtendedSize, 0);
    EXPECT_TRUE(recorder.Lines().empty());
  }
}

TEST(QTBaseAtomTest, OffsetsFollowTheSiblingsAndTheParentHeader) {
  Tree tree;
  const TQTBaseAtom& first = tree.Add(tree.root, box("ftyp", {zeros(16)}));
  TQTBaseAtom& second = tree.Add(tree.root, box64("moov", {zeros(8)}));
  const TQTBaseAtom& child = tree.Add(second, box("mvhd", {zeros(4)}));
  const TQTBaseAtom& grandchild = tree.Add(second, box("free", {}));
  EXPECT_EQ(first.Offset, 0);
  EXPECT_EQ(second.Offset, 24);
  EXPECT_EQ(child.Offset, 24 + 16);
  // 24 bytes of ftyp, the 16-byte header of moov and 12 bytes of mvhd make 52, or 0x34.
  EXPECT_EQ(grandchild.Offset, 24 + 16 + 12);
  // The path of an atom at offset 0 carries no offset.
  EXPECT_EQ(first.GetAtomPathString(), "ftyp");
  EXPECT_EQ(grandchild.GetAtomPathString(), "moov-free (Offset: 0x0000000000000034)");
}

TEST(QTBaseAtomTest, OffsetsAreSixtyFourBit) {
  Tree tree;
  tree.Add(tree.root, cat({u32(1), text("mdat"), u64(0x1'0000'01F4)}));  // a 4 GiB media data atom before the movie
  const TQTBaseAtom& moov = tree.Add(tree.root, box("moov", {}));
  EXPECT_EQ(moov.Offset, 0x1'0000'01F4);
  EXPECT_EQ(moov.GetAtomPathString(), "moov (Offset: 0x00000001000001F4)");
}

// Every atom takes its offset from its parent's running end; the sum over
// its siblings that CalculateAtomOffset makes gives the same value, on a tree
// of both header forms, several levels deep, and after the children are
// cleared.
TEST(QTBaseAtomTest, RunningEndAndSumOverSiblingsAgree) {
  Tree tree;
  int64_t compared = 0;
  const auto add = [&](TQTBaseAtom& parent, const Bytes& header) -> TQTBaseAtom& {
    auto atom = std::make_unique<TQTBaseAtom>(&parent);
    // Saved first, because CalculateAtomOffset overwrites the field.
    const int64_t fromRunningEnd = atom->Offset;
    EXPECT_EQ(atom->CalculateAtomOffset(), S_OK);
    EXPECT_EQ(atom->Offset, fromRunningEnd) << parent.GetAtomPathString() << " child " << parent.Children.size();
    ++compared;
    atom->LoadFromMemory(header.data(), static_cast<int64_t>(header.size()));
    TQTBaseAtom& added = *atom;
    parent.AddChildAtom(std::move(atom));
    return added;
  };
  // Headers only: the sizes they declare place the siblings.
  const auto header32 = [](const char* type, uint32_t size) { return cat({u32(size), text(type)}); };
  const auto header64 = [](const char* type, uint64_t size) { return cat({u32(1), text(type), u64(size)}); };
  add(tree.root, header32("ftyp", 24));
  // Larger than 4 GiB, so the offsets of both movies need more than 32 bits.
  add(tree.root, header64("mdat", 0x1'0000'0010));
  for (int movie = 0; movie < 2; ++movie) {
    TQTBaseAtom& moov = add(tree.root, movie == 0 ? header32("moov", 4000) : header64("moov", 4000));
    for (uint32_t track = 0; track < 5; ++track) {
      TQTBaseAtom& trak = add(moov, track % 2 == 0 ? header32("trak", 300 + track) : header64("trak", 300 + track));
      for (uint32_t leaf = 0; leaf < 4; ++leaf) add(trak, header32("free", 8 + leaf * 3));
    }
    // The next child must start right behind the movie's header again, not where the removed
    // tracks ended. References to those tracks are dead from here on.
    moov.ClearChildAtoms();
    add(moov, header32("mvhd", 108));
    add(moov, header32("trak", 20));
  }
  // Two atoms at the top, then per movie itself, five tracks with four leaves each and two atoms
  // after clearing: 58 in all, so no loop was skipped.
  EXPECT_EQ(compared, 2 + 2 * (1 + 5 * 5 + 2));
}

// An atom without a parent is the root, whatever its type: its children
// begin at its own offset, not after a header, in both calculations.
TEST(QTBaseAtomTest, AParentlessParentIsTheRootWhateverItsType) {
  // A size of 1 would stand for a 16-byte header and 100 for one of 8 bytes; neither may shift the
  // child.
  for (const uint32_t size : {100u, 1u}) {
    TQTBaseAtom moov(nullptr);
    moov.Size = size;
    moov.Type = FourCC("moov");
    TQTBaseAtom child(&moov);
    EXPECT_EQ(child.Offset, 0) << size;
    EXPECT_EQ(child.CalculateAtomOffset(), S_OK);
    EXPECT_EQ(child.Offset, 0) << size;
  }
}

TEST(QTBaseAtomTest, IndexFindAndAssign) {
  Tree tree;
  EXPECT_EQ(tree.root.GetAtomIndex(), -1);
  EXPECT_EQ(tree.root.FindAtom(FourCC("moov")), nullptr);
  tree.Add(tree.root, box("free", {}));
  TQTBaseAtom& moov = tree.Add(tree.root, box("moov", {}));
  tree.Add(tree.root, box("moov", {zeros(4)}));
  EXPECT_EQ(moov.GetAtomIndex(), 1);
  TQTBaseAtom* found = nullptr;
  EXPECT_TRUE(tree.root.FindAtom(FourCC("moov"), found));
  // Two atoms have this type; the first one is found.
  EXPECT_EQ(found, &moov);
  EXPECT_EQ(tree.root.Children[2].TypeText, "moov");

  TQTBaseAtom copy(nullptr);
  EXPECT_EQ(copy.AssignAtom(*tree.root.Children[2].Atom, &tree.root), S_OK);
  EXPECT_EQ(copy.Size, 12u);
  // The source lies at 16, but the copy is placed behind all three children of the root, at 28.
  EXPECT_EQ(copy.Offset, 8 + 8 + 12);  // recomputed under the new parent
  DebugLines debug;
  // The root still has children, so the assignment is refused.
  EXPECT_EQ(tree.root.AssignAtom(moov, nullptr), E_FAIL);
  EXPECT_EQ(debug.Lines(), std::vector<std::string>{"rqx: Error in TQTBaseAtom.AssignAtom - child atoms must be empty."});
}

TEST(QTBaseAtomTest, SaveWritesTheHeaderBack) {
  for (const Bytes& bytes : {box("free", {}), box64("mdat", {})}) {
    TQTBaseAtom atom(nullptr);
    atom.LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The filler makes any byte that saving leaves out show up in the comparison.
    Bytes saved(bytes.size(), 0xEE);
    EXPECT_EQ(atom.SaveToMemory(saved.data(), static_cast<int64_t>(saved.size())), S_OK);
    EXPECT_EQ(saved, bytes);
    // One byte less than the header needs is an error, not a shortened write.
    EXPECT_EQ(atom.SaveToMemory(saved.data(), static_cast<int64_t>(saved.size()) - 1), E_FAIL);
  }
}

TEST(QTBaseAtomTest, ReportWithoutCallbackIsLost) {
  TQTBaseAtom atom(nullptr);
  EXPECT_EQ(atom.Report(6, 3, "x", 0), E_FAIL);
}

TEST(QTBaseAtomTest, ProgressCallbackSeesTheLoad) {
  std::vector<std::string> texts;
  Tree tree;
  // The callback is a plain function pointer and cannot capture, so the vector travels through the
  // context. It is set on the root before the first Add, which hands it on to the new atoms.
  tree.root.SetProgressFunction([](void* context, const char* msg) { static_cast<std::vector<std::string>*>(context)->push_back(msg); },
                                &texts);
  tree.Add(tree.root, box("free", {}));
  tree.Add(tree.root, box("skip", {}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Loading free atom/box : free", "Loading skip atom/box : skip (Offset: 0x0000000000000008)"}));
}

}  // namespace
