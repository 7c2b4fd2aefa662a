// The container walk: the containment table, its reports, offsets and path
// texts, and what the walk does with damaged child headers.

#include "modules/movrex/QTContainerAtoms.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "modules/movrex/MP4FragmentBoxes.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "modules/movrex/QTMetadataAtoms.h"
#include "modules/movrex/QTstsdAtom.h"
#include "movrex/AtomTestSupport.h"
#include "movrex/SampleEntryBuilder.h"

using namespace boxes;

namespace {

// Types come in the order of Children and repeats are kept, so one comparison checks the number,
// the order and the types of the children a walk left behind.
std::vector<std::string> ChildTypes(const TQTBaseAtom& atom) {
  std::vector<std::string> types;
  for (const TQTChildAtom& child : atom.Children) types.push_back(child.TypeText);
  return types;
}

// With its 8-byte header this is 8 + 4 + 8 + 4 + 68 = 92 bytes, the shortest version-0 track
// header that loads without a report. The track ID lands at byte 20, where the atom reads it.
Bytes Tkhd(uint32_t trackID) { return box("tkhd", {fullbox(0, 3), zeros(8), u32(trackID), zeros(68)}); }
// The parts make 8 + 4 + 4 + 4 + 12 = 32 bytes, the minimum for a handler, with the subtype at
// byte 16 and no component name. Offsets expected after a handler count on these 32 bytes.
Bytes Hdlr(const std::string& subtype) { return box("hdlr", {fullbox(0, 0), text("mhlr"), text(subtype), zeros(12)}); }
// The parts make 8 + 4 + 8 + 4 + 4 + 80 = 108 bytes, the version-0 minimum. Several tests add this
// length into the offset of the next child, so changing it moves their expected values.
Bytes Mvhd() { return box("mvhd", {fullbox(0, 0), zeros(8), u32(600), u32(1800), zeros(80)}); }

// One row holds what a container reports for each kind of damage. A child header cut before 8
// bytes gives text and debug, a 64-bit one cut before 16 bytes gives text64 and debug64, and both
// use rule. A child of size zero gives zeroText under zeroRule.
struct ContainerCase {
  std::string type;
  std::function<std::unique_ptr<TQTBaseAtom>()> create;
  int32_t rule;
  std::string text;
  std::string text64;
  std::string zeroText;  // for a container at 0x100
  int32_t zeroRule;
  std::string debug;
  std::string debug64;
};

// The address is that of the container, not of the empty child: in the rows below the child itself
// starts at 0x110, after the 8-byte header and an 8-byte free atom.
const std::string kAtomZero = "Atom with zero length found at 0x00000100 .";
const std::string kBoxZero = "Box with zero length found at 0x00000100 .";

std::vector<ContainerCase> Containers() {
  // The second argument replaces the ending of the line, which tapt needs because its two cut
  // headers are worded differently.
  auto debug = [](const std::string& name, const std::string& what = "incomplete atom.") {
    return "rqx: Error in " + name + ".LoadFromMemory - " + what;
  };
  // Covers containers that use one wording for both cut headers. The zero-length rule follows from
  // the container's own rule: 730 when it has one, as for moov with 208, and 0 when it has none,
  // as for udta.
  auto plain = [&](const std::string& type, auto create, int32_t rule, const std::string& text, const std::string& name) {
    return ContainerCase{type, create, rule, text, text, kAtomZero, rule == 0 ? 0 : 730, debug(name), debug(name)};
  };
  // Rows written out in braces differ from the plain pattern: tapt in its debug wording, traf in
  // its 64-bit text and zero-length text, mfra in its zero-length text, and sinf in writing no
  // debug line, given as an empty string.
  return {
      plain("moov", Creates<TQTmoovAtom>(), 208, "Incomplete moov atom. Atom path: ", "TQTmoovAtom"),
      plain("trak", Creates<TQTtrakAtom>(), 219, "Incomplete trak atom. Atom path: ", "TQTtrakAtom"),
      plain("mdia", Creates<TQTmdiaAtom>(), 206, "Incomplete mdia atom. Atom path: ", "TQTmdiaAtom"),
      plain("minf", [] { return std::make_unique<TQTminfAtom>(nullptr, 0); }, 207, "Incomplete minf atom. Atom path: ", "TQTminfAtom"),
      plain("stbl", [] { return std::make_unique<TQTstblAtom>(nullptr, 0); }, 211, "Incomplete stbl atom. Atom path: ", "TQTstblAtom"),
      plain("dinf", Creates<TQTdinfAtom>(), 203, "Incomplete dinf atom. Atom path: ", "TQTdinfAtom"),
      plain("edts", Creates<TQTedtsAtom>(), 221, "Incomplete edts atom. Atom path: ", "TQTedtsAtom"),
      plain("udta", Creates<TQTudtaAtom>(), 0, "Incomplete udta atom. Atom path: ", "TQTudtaAtom"),
      plain("meta", Creates<TMP4metaBox>(), 0, "Incomplete meta atom. Atom path: ", "TMP4metaBox"),
      plain("ilst", Creates<TQTilstAtom>(), 0, "Incomplete ilst atom. Atom path: ", "TQTilstAtom"),
      plain("gmhd", Creates<TQTgmhdAtom>(), 0, "Incomplete gmhd atom. Atom path: ", "TQTgmhdAtom"),
      plain("tmcd", Creates<TQTtmcdXAtom>(), 0, "Incomplete tmcd atom/box. Atom/Box path: ", "TQTtmcdXAtom"),
      {"tapt", Creates<TMP4taptBox>(), 0, "Incomplete tapt atom/box. Atom/Box path: ", "Incomplete tapt atom/box. Atom/Box path: ",
       kAtomZero, 0, debug("TMP4taptBox", "incomplete box."), debug("TMP4taptBox", "incomplete atom/box.")},
      plain("mvex", Creates<TMP4mvexBox>(), 0, "Incomplete mvex atom. Atom path: ", "TMP4mvexBox"),
      plain("moof", Creates<TMP4moofBox>(), 0, "Incomplete moof atom. Atom path: ", "TMP4moofBox"),
      {"traf", Creates<TMP4trafBox>(), 0, "Incomplete traf atom. Atom path: ", "Incomplete traf box. Box path: ", kBoxZero, 0,
       debug("TMP4trafBox"), debug("TMP4trafBox")},
      {"mfra", Creates<TMP4mfraBox>(), 0, "Incomplete mfra box. Box path: ", "Incomplete mfra box. Box path: ", kBoxZero, 0,
       debug("TMP4mfraBox"), debug("TMP4mfraBox")},
      {"sinf", Creates<TMP4sinfBox>(), 0, "Incomplete sinf atom/box. Atom/Box path: ", "Incomplete sinf atom/box. Atom/Box path: ",
       kAtomZero, 0, "", ""},
      plain("wave", Creates<TMP4waveBox>(), 0, "Incomplete wave atom. Atom path: ", "TMP4waveBox"),
  };
}

// Loads the container at file position 0x100.
struct Walked {
  // The atom is handed the address of this recorder, so the recorder must stay in place while the
  // atom lives. It is declared first so that it is destroyed after the atom.
  TJobReportRecorder recorder;
  std::unique_ptr<TQTBaseAtom> atom;
  std::vector<std::string> debug;
};

// Returns the result on the heap so that the recorder's address, registered with the atom, stays
// valid for the caller. The offset and the report function must be set before the load, because
// the walk reports while it runs and its texts contain the offset.
std::unique_ptr<Walked> WalkAt0x100(const ContainerCase& c, const Bytes& bytes) {
  auto walked = std::make_unique<Walked>();
  walked->atom = c.create();
  walked->atom->Offset = 0x100;
  walked->atom->SetReportFunction(&TJobReportRecorder::Record, &walked->recorder);
  // Created just before the load and read right after it, so the lines belong to the walk and not
  // to building the atom.
  DebugLines debug;
  EXPECT_EQ(walked->atom->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size())), S_OK);
  walked->debug = debug.Lines();
  return walked;
}

// Path texts end with this offset as 16 hex digits. Atoms at offset 0 are expected without the
// ending, which is why the tests that load at 0 show a bare path.
const std::string kPathAt0x100 = " (Offset: 0x0000000000000100)";

TEST(QTContainerAtomsTest, ReportsOfEveryContainer) {
  for (const ContainerCase& c : Containers()) {
    SCOPED_TRACE(c.type);
    // A track shows its ID in brackets, and here it is 0 because none of the blocks contains a
    // track header.
    const std::string path = c.type + (c.type == "trak" ? "[0]" : "") + kPathAt0x100;
    // An empty line stands for no debug output at all, not for one blank line.
    auto expectDebug = [](const Walked& walked, const std::string& line) {
      EXPECT_EQ(walked.debug, line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    };
    // Six bytes are too few for the 8-byte child header but too many to pass as padding, so the
    // container reports itself as incomplete.
    const auto shortHeader = WalkAt0x100(c, box(c.type, {zeros(6)}));
    EXPECT_EQ(shortHeader->recorder.Lines(), Lines{ErrorLine(c.rule, c.text + path)});
    expectDebug(*shortHeader, c.debug);

    // A size field of 1 announces a 64-bit size, which makes the header 16 bytes long, but only 12
    // are there. The container must notice this before it reads the 64-bit size.
    const auto short64 = WalkAt0x100(c, box(c.type, {u32(1), text("free"), u32(0)}));
    EXPECT_EQ(short64->recorder.Lines(), Lines{ErrorLine(c.rule, c.text64 + path)});
    expectDebug(*short64, c.debug64);

    // The first free atom is sound and stays in the list. The second has size 0 and would never
    // move the walk forward, so the walk stops there and leaves it out.
    const auto zero = WalkAt0x100(c, box(c.type, {box("free", {}), u32(0), text("free"), zeros(8)}));
    EXPECT_EQ(zero->recorder.Lines(), Lines{ErrorLine(c.zeroRule, c.zeroText)});
    EXPECT_EQ(ChildTypes(*zero->atom), std::vector<std::string>{"free"});

    // Up to three spare bytes cannot hold even a size field and are passed over without a report.
    const auto spare = WalkAt0x100(c, box(c.type, {box("free", {}), zeros(3)}));
    EXPECT_TRUE(spare->recorder.Lines().empty());
  }
}

TEST(QTContainerAtomsTest, SpareBytesAfterTheLastChild) {
  // Runs through the three outcomes: 0 to 3 spare bytes are silent, 4 to 7 are a cut header under
  // rule 208, and 8 zero bytes form a whole header with size 0, reported under rule 730.
  for (size_t spare = 0; spare <= 8; ++spare) {
    const auto moov = LoadAtom<TQTmoovAtom>(box("moov", {Mvhd(), zeros(spare)}));
    const Lines expected = spare >= 4 && spare < 8 ? Lines{ErrorLine(208, "Incomplete moov atom. Atom path: moov")}
                           : spare == 8       ? Lines{ErrorLine(730, "Atom with zero length found at 0x00000000 .")}
                                              : Lines{};
    EXPECT_EQ(moov.lines(), expected) << spare;
  }
  // udta may close with four zero bytes.
  EXPECT_TRUE(LoadAtom<TQTudtaAtom>(box("udta", {box("free", {}), zeros(4)})).lines().empty());
  // The allowance is for exactly four bytes: a fifth makes the rest count as a cut child header
  // again.
  EXPECT_EQ(LoadAtom<TQTudtaAtom>(box("udta", {box("free", {}), zeros(5)})).lines(),
            Lines{ErrorLine(0, "Incomplete udta atom. Atom path: udta")});
}

// A child header that cannot be walked past ends the walk with the
// container's report; the walk never reads beyond the container.
TEST(QTContainerAtomsTest, DamagedChildHeadersEndTheWalk) {
  // The track shows 0 since no case gets as far as a complete track header, not even the one that
  // contains the start of track 7.
  const std::string incomplete = "Incomplete trak atom. Atom path: trak[0]";
  const struct {
    std::string name;
    Bytes children;
    std::vector<std::string> types;
    Lines lines;
  } cases[] = {
      {"size below the header", cat({box("free", {}), u32(5), text("skip"), zeros(12)}), {"free"}, {ErrorLine(219, incomplete)}},
      {"64-bit size below its header", cat({u32(1), text("skip"), u64(12), zeros(8)}), {}, {ErrorLine(219, incomplete)}},
      {"64-bit size cut", cat({u32(1), text("skip"), zeros(4)}), {}, {ErrorLine(219, incomplete)}},
      {"negative 64-bit size", cat({u32(1), text("skip"), u64(0x8000000000000000ull), zeros(8)}), {},
       {ErrorLine(730, "Atom with zero length found at 0x00000000 .")}},
      {"zero 64-bit size", cat({u32(1), text("skip"), u64(0)}), {}, {ErrorLine(730, "Atom with zero length found at 0x00000000 .")}},
      {"larger than the bytes left", cat({box("free", {}), head(Tkhd(7), 60)}), {"free", "tkhd"},
       {ErrorLine(218, "Incomplete tkhd atom. Atom path: trak[0]-tkhd (Offset: 0x0000000000000010)")}},
      {"64-bit size beyond 4 GiB", cat({u32(1), text("mdat"), u64(0x1'0000'0010ull), zeros(8)}), {"mdat"}, {}},
  };
  // The load returns S_OK in every case: damage among the children shows up in the reports and the
  // child list, not in the result. A size beyond the bytes left still adds the child, which then
  // gets just those bytes, so the tkhd complains and not the trak. In the last case the low half
  // of the size is 16; cut to 32 bits it would end the mdat early and turn the 8 zero bytes into a
  // zero-length report.
  for (const auto& c : cases) {
    const auto trak = LoadAtom<TQTtrakAtom>(box("trak", {c.children}));
    EXPECT_EQ(trak.result, S_OK) << c.name;
    EXPECT_EQ(ChildTypes(*trak.atom), c.types) << c.name;
    EXPECT_EQ(trak.lines(), c.lines) << c.name;
  }
}

// A container handed fewer bytes than its own header ends its walk at once.
TEST(QTContainerAtomsTest, ContainerShorterThanItsHeader) {
  // The first block has 6 bytes of an 8-byte header, the second 12 bytes of a 16-byte one. Neither
  // leaves room for children, and unlike a cut child header this gives no report.
  for (const Bytes& bytes : {Bytes{0, 0, 0, 5, 'm', 'o'}, cat({u32(1), text("moov"), u32(0)})}) {
    const auto moov = LoadAtom<TQTmoovAtom>(bytes);
    EXPECT_EQ(moov.result, S_OK);
    EXPECT_TRUE(moov->Children.empty());
    EXPECT_TRUE(moov.lines().empty()) << ::testing::PrintToString(moov.lines());
  }
}

// The payload of free begins like a child header, with a size field of 1, so a walk into it would
// leave traces. Both unknown atoms are 20 bytes long, one with a 32-bit and one with a 64-bit
// size, and the walk must step over both to find the mvhd at byte 48.
TEST(QTContainerAtomsTest, UnknownTypesStayHeaderOnly) {
  const auto moov = LoadAtom<TQTmoovAtom>(box("moov", {box("free", {u32(1), u64(0)}), box64("wide", {zeros(4)}), Mvhd()}));
  ASSERT_EQ(ChildTypes(*moov.atom), (std::vector<std::string>{"free", "wide", "mvhd"}));
  const TQTBaseAtom& free = *moov->Children[0].Atom;
  // Comparing typeid asks for the base class exactly; a dynamic_cast would accept derived classes
  // too.
  EXPECT_EQ(typeid(free), typeid(TQTBaseAtom));
  EXPECT_EQ(free.Size, 20u);
  EXPECT_EQ(free.ExtendedSize, 0);
  const TQTBaseAtom& wide = *moov->Children[1].Atom;
  // Size keeps the raw field, so a 64-bit atom shows 1 here and its real length is in
  // ExtendedSize. Code that adds up lengths has to look at both.
  EXPECT_EQ(wide.Size, 1u);
  EXPECT_EQ(wide.ExtendedSize, 20);
  EXPECT_EQ(moov->Children[2].Atom->Offset, 8 + 20 + 20);
  EXPECT_NE(dynamic_cast<const TQTmvhdAtom*>(moov->Children[2].Atom.get()), nullptr);
  EXPECT_TRUE(moov.lines().empty());
}

// An atom takes its offset from its parent when it is built, behind the children already added. So
// the 64-byte atom must be in root before the moov is made, and the moov then starts at 0x40.
TEST(QTContainerAtomsTest, ChildrenOfASixtyFourBitContainerFollowItsSixteenByteHeader) {
  TQTBaseAtom root(nullptr);
  auto before = std::make_unique<TQTBaseAtom>(&root);
  before->Size = 0x40;  // a 64-byte atom before the movie
  root.AddChildAtom(std::move(before));
  auto moov = std::make_unique<TQTmoovAtom>(&root);
  const Bytes bytes = box64("moov", {Mvhd(), box("free", {})});
  moov->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(moov->Offset, 0x40);
  ASSERT_EQ(moov->Children.size(), 2u);
  EXPECT_EQ(moov->Children[0].Atom->Offset, 0x40 + 16);
  // The mvhd starts at 0x50, after the 16-byte header, and is 108 bytes long, so free follows at
  // 80 + 108 = 188, or 0xBC.
  EXPECT_EQ(moov->Children[1].Atom->GetAtomPathString(), "moov-free (Offset: 0x00000000000000BC)");
}

// The walk places each child where the offset calculation of a child made
// under the container puts it, in every header form (a 64-bit size of 0
// included: rule 201, children after the 16-byte header).
TEST(QTContainerAtomsTest, WalkAndOffsetCalculationAgree) {
  // The free atom is 11 bytes long, so the last offset is odd and rounding to an even boundary
  // would show. With the 8-byte header the children start at 0x28, 0x94 and 0x9F.
  const Bytes children = cat({Mvhd(), box("free", {zeros(3)}), box("skip", {})});
  for (const Bytes& bytes : {box("moov", {children}), box64("moov", {children}), cat({u32(1), text("moov"), u64(0), children})}) {
    TQTBaseAtom root(nullptr);
    auto before = std::make_unique<TQTBaseAtom>(&root);
    before->Size = 0x20;
    root.AddChildAtom(std::move(before));
    TQTmoovAtom moov(&root);
    moov.LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(moov.Children.size(), 3u);
    // This second moov is never loaded. Its children are built one at a time below, so their
    // offsets come from the calculation and not from a walk.
    TQTmoovAtom calculated(&root);
    calculated.AssignAtom(moov, &root);
    for (const TQTChildAtom& child : moov.Children) {
      // The constructor places the probe behind the siblings added so far. It must therefore get
      // its size and be added before the next probe is made, or that one would land on the same
      // offset.
      auto probe = std::make_unique<TQTBaseAtom>(&calculated);
      EXPECT_EQ(probe->Offset, child.Atom->Offset) << child.TypeText;
      probe->Size = child.Atom->Size;
      calculated.AddChildAtom(std::move(probe));
    }
  }
}

TEST(QTContainerAtomsTest, MetaInBothForms) {
  // The handler is 32 bytes long, so ilst starts at 12 + 32 = 44 when the version and flags word
  // is present and at 40 when it is not.
  const Bytes children = cat({Hdlr("mdir"), box("ilst", {box("\xA9nam", {zeros(8)})})});
  const auto full = LoadAtom<TMP4metaBox>(box("meta", {fullbox(0, 0), children}));
  ASSERT_EQ(ChildTypes(*full.atom), (std::vector<std::string>{"hdlr", "ilst"}));
  EXPECT_EQ(full->Children[0].Atom->Offset, 12);
  EXPECT_EQ(full->Children[1].Atom->Offset, 12 + 32);
  EXPECT_EQ(full->Children[0].Atom->GetAtomPathString(), "meta-hdlr (Offset: 0x000000000000000C)");
  const TQTBaseAtom& item = *full->Children[1].Atom->Children.at(0).Atom;
  EXPECT_EQ(typeid(item), typeid(TQTBaseAtom));  // ilst items stay header-only

  // The first four bytes after the header are now the handler's size, 32. As they are not zero
  // they are not taken for a version and flags word, and the children start at byte 8.
  const auto plain = LoadAtom<TMP4metaBox>(box("meta", {children}));
  ASSERT_EQ(ChildTypes(*plain.atom), (std::vector<std::string>{"hdlr", "ilst"}));
  EXPECT_EQ(plain->Children[0].Atom->Offset, 8);

  // Version or flags not zero: the plain walk from byte 8, whose first child
  // is made of the flags word (a size field of 1), the hdlr's size field as
  // its type and "hdlr" with the hdlr's version and flags as its 64-bit size,
  // larger than the bytes left: the only child, kept as a header.
  const auto flagged = LoadAtom<TMP4metaBox>(box("meta", {fullbox(0, 1), children}));
  ASSERT_EQ(flagged->Children.size(), 1u);
  const TQTBaseAtom& first = *flagged->Children[0].Atom;
  EXPECT_EQ(typeid(first), typeid(TQTBaseAtom));
  EXPECT_EQ(first.Offset, 8);
  EXPECT_EQ(first.Size, 1u);
  EXPECT_EQ(first.Type, 32u);
  // The size begins with the letter h, 0x68, so its top bit is clear and it counts as positive. It
  // is thus merely too large, which keeps the child and gives no report, where a negative size
  // would be reported as zero length.
  EXPECT_EQ(first.ExtendedSize, 0x68646C72'00000000);
  EXPECT_TRUE(flagged.lines().empty());
}

// In udta a type that starts with byte 0xA9 gets the text class, while the same type inside ilst
// stays a bare header. The text sits behind two 16-bit fields, the first being its length, here 5.
TEST(QTContainerAtomsTest, UserDataTextItems) {
  const auto udta = LoadAtom<TQTudtaAtom>(box("udta", {box("\xA9nam", {u16(5), u16(0), text("Title")}), box("name", {})}));
  ASSERT_EQ(udta->Children.size(), 2u);
  const auto* item = dynamic_cast<const TQTudtatextAtom*>(udta->Children[0].Atom.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Text, "Title");
  EXPECT_EQ(typeid(*udta->Children[1].Atom), typeid(TQTBaseAtom));
}

// The handler subtype goes from the media's hdlr to minf, stbl and stsd,
// which decodes its entries by it; a minf before the hdlr gets none.
TEST(QTContainerAtomsTest, HandlerSubtypeReachesTheSampleDescription) {
  // The minf has a handler of its own with subtype alis. It must not replace the subtype handed
  // down from the media, so no case expects alis anywhere.
  const Bytes minf = box("minf", {Hdlr("alis"), box("stbl", {stsd_(1, {videoEntry("avc1", 64, 48)})})});
  const struct {
    Bytes mdia;
    TFourCC subtype;
    int videos;
  } cases[] = {
      {box("mdia", {Hdlr("vide"), minf}), FourCC("vide"), 1},
      {box("mdia", {minf, Hdlr("vide")}), 0, 0},
      {box("mdia", {minf}), 0, 0},
  };
  // The subtype is handed down while the children load, so order decides: with minf first the
  // later vide handler comes too late, the subtype stays 0 and the avc1 entry is not counted as
  // video.
  for (const auto& c : cases) {
    const auto mdia = LoadAtom<TQTmdiaAtom>(c.mdia);
    auto* minfAtom = dynamic_cast<TQTminfAtom*>(mdia->FindAtom(FourCC("minf")));
    ASSERT_NE(minfAtom, nullptr);
    auto* stbl = dynamic_cast<TQTstblAtom*>(minfAtom->FindAtom(FourCC("stbl")));
    ASSERT_NE(stbl, nullptr);
    auto* stsd = dynamic_cast<TQTstsdAtom*>(stbl->FindAtom(FourCC("stsd")));
    ASSERT_NE(stsd, nullptr);
    EXPECT_EQ(minfAtom->HandlerSubtype, c.subtype);
    EXPECT_EQ(stbl->HandlerSubtype, c.subtype);
    EXPECT_EQ(stsd->HandlerSubtype, c.subtype);
    EXPECT_EQ(stsd->VideoDescriptionCount(), c.videos);
  }
}

TEST(QTContainerAtomsTest, TrackNumbersInPathTexts) {
  // The edit list comes before the track header on purpose. The offsets are 8 for trak, 16 for
  // edts, 40 for tkhd, 132 for mdia and 140, or 0x8C, for the mdhd, which is too short with 18
  // bytes and so reports its path.
  const Bytes trak = box("trak", {box("edts", {box("elst", {fullbox(0, 0), u32(0)})}), Tkhd(3),
                                  box("mdia", {box("mdhd", {zeros(10)})})});
  const auto moov = LoadAtom<TQTmoovAtom>(box("moov", {trak}));
  ASSERT_EQ(moov.lines(), Lines{ErrorLine(205, "Incomplete mdhd atom. Atom path: moov-trak[3]-mdia-mdhd (Offset: 0x000000000000008C)")});
  const auto* track = dynamic_cast<const TQTtrakAtom*>(moov->Children.at(0).Atom.get());
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->TrackID, 3u);
  EXPECT_EQ(track->Children[0].TypeText, "edts");
  // The path text is put together when asked for, so edts shows track 3 although it was read
  // before the track header.
  EXPECT_EQ(track->Children[0].Atom->GetAtomPathString(), "moov-trak[3]-edts (Offset: 0x0000000000000010)");

  // Lines reported before the track header show 0.
  const auto early = LoadAtom<TQTmoovAtom>(box("moov", {box("trak", {box("edts", {box("elst", {zeros(2)})}), Tkhd(3)})}));
  EXPECT_EQ(early.lines(), Lines{ErrorLine(222, "Incomplete elst atom. Atom path: moov-trak[0]-edts-elst (Offset: 0x0000000000000018)")});
}

TEST(QTContainerAtomsTest, EachContainerKnowsItsChildren) {
  const struct {
    Bytes bytes;
    std::function<std::unique_ptr<TQTBaseAtom>()> create;
    // Only types with a class of their own are listed, in file order; free and schi stay bare. The
    // same type can differ by container: frma is decoded in sinf but not in wave.
    std::vector<std::string> decoded;  // children of a class of their own
  } cases[] = {
      {box("gmhd", {box("gmin", {zeros(16)}), box("tmcd", {box("tcmi", {zeros(22)})}), box("free", {})}),
       Creates<TQTgmhdAtom>(), {"gmin", "tmcd"}},
      {box("tapt", {box("clef", {zeros(12)}), box("prof", {zeros(12)}), box("enof", {zeros(12)})}), Creates<TMP4taptBox>(),
       {"clef", "prof", "enof"}},
      {box("mvex", {box("mehd", {zeros(8)}), box("trex", {zeros(24)})}), Creates<TMP4mvexBox>(), {"mehd", "trex"}},
      {box("moof", {box("mfhd", {zeros(8)}), box("traf", {box("tfhd", {zeros(8)})})}), Creates<TMP4moofBox>(), {"mfhd", "traf"}},
      {box("mfra", {box("tfra", {zeros(16)}), box("mfro", {zeros(8)})}), Creates<TMP4mfraBox>(), {"tfra", "mfro"}},
      {box("sinf", {box("frma", {text("avc1")}), box("schm", {zeros(12)}), box("schi", {})}), Creates<TMP4sinfBox>(),
       {"frma", "schm"}},
      {box("wave", {box("frma", {text("mp4a")}), box("esds", {zeros(10)})}), Creates<TMP4waveBox>(), {}},
      {box("dinf", {box("dref", {zeros(8)})}), Creates<TQTdinfAtom>(), {"dref"}},
      {box("edts", {box("elst", {zeros(8)})}), Creates<TQTedtsAtom>(), {"elst"}},
  };
  for (const auto& c : cases) {
    // Declared before the atom that holds its address, so it outlives it.
    TJobReportRecorder recorder;
    std::unique_ptr<TQTBaseAtom> atom = c.create();
    atom->SetReportFunction(&TJobReportRecorder::Record, &recorder);
    atom->LoadFromMemory(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    std::vector<std::string> decoded;
    for (const TQTChildAtom& child : atom->Children) {
      if (typeid(*child.Atom) != typeid(TQTBaseAtom)) decoded.push_back(child.TypeText);
    }
    EXPECT_EQ(decoded, c.decoded) << FourCCToText(atom->Type);
    // The payloads are long enough for each decoded class, so a report here would mean that a
    // child got the wrong class or the wrong bytes.
    EXPECT_TRUE(recorder.Lines().empty()) << FourCCToText(atom->Type);
  }
}

TEST(QTContainerAtomsTest, TopLevelTable) {
  TQTBaseAtom root(nullptr);
  for (const char* type : {"ftyp", "moov", "moof", "mfra", "meta", "pdin", "pnot"}) {
    // FourCC takes an array of five chars, four letters and the closing zero, but the loop
    // variable is only a pointer. The cast restores the array type, so each literal in the list
    // must have exactly four letters.
    std::unique_ptr<TQTBaseAtom> atom = CreateTopLevelAtom(&root, FourCC(*reinterpret_cast<const char(*)[5]>(type)));
    EXPECT_NE(atom, nullptr) << type;
  }
  // Other types give a null pointer and not a header-only atom as in the walk, so a caller has to
  // handle null.
  EXPECT_EQ(CreateTopLevelAtom(&root, FourCC("mdat")), nullptr);
  EXPECT_EQ(CreateTopLevelAtom(&root, FourCC("free")), nullptr);
}

}  // namespace
