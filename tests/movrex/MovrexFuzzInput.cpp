// One fuzz input through the atom classes: the first byte chooses a movie
// (even) or a movie fragment (odd); the rest of the input is loaded as its
// contents, in a block of its own so that a read past its end is caught.

#include "FuzzInput.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "frame/JobReportRecorder.h"
#include "modules/movrex/MP4CodecBoxes.h"
#include "modules/movrex/QTContainerAtoms.h"
#include "modules/movrex/QTstsdAtom.h"

namespace {

// Every atom lies inside its parent, and an atom's path names it.
bool TreeHolds(const TQTBaseAtom& atom, int64_t end) {
  if (atom.GetAtomPathString().empty()) return false;
  for (const TQTChildAtom& child : atom.Children) {
    if (child.Atom == nullptr || child.Atom->Parent != &atom) return false;
    if (child.Atom->Offset < atom.Offset || child.Atom->Offset >= end) return false;
    if (!TreeHolds(*child.Atom, end)) return false;
  }
  return true;
}

// A load reports at most a few lines per atom or sample entry it creates,
// never one line per count read from the data.
size_t CountAtoms(const TQTBaseAtom& atom) {
  size_t count = 1;
  for (const TQTChildAtom& child : atom.Children) count += CountAtoms(*child.Atom);
  if (const auto* stsd = dynamic_cast<const TQTstsdAtom*>(&atom)) {
    count += stsd->VideoDescriptions.size() + stsd->SoundDescriptions.size() + stsd->TimecodeEntries.size();
    for (const auto& hint : stsd->HintEntries) count += CountAtoms(*hint);
  }
  return count;
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  const TQuietDebugOutput quiet;
  const bool fragment = (data[0] & 1) != 0;
  const size_t length = size - 1 + 8;
  std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
  const uint32_t sizeField = static_cast<uint32_t>(length);
  const uint8_t header[8] = {static_cast<uint8_t>(sizeField >> 24), static_cast<uint8_t>(sizeField >> 16),
                             static_cast<uint8_t>(sizeField >> 8),  static_cast<uint8_t>(sizeField),
                             'm', 'o', 'o', static_cast<uint8_t>(fragment ? 'f' : 'v')};
  std::copy(header, header + 8, block.get());
  std::copy(data + 1, data + size, block.get() + 8);

  TJobReportRecorder recorder;
  TQTBaseAtom root(nullptr);
  root.SetReportFunction(TJobReportRecorder::Record, &recorder);
  std::unique_ptr<TQTBaseAtom> top = CreateTopLevelAtom(&root, fragment ? FourCC("moof") : FourCC("moov"));
  root.InstallCallbacks(*top);
  if (top->LoadFromMemory(block.get(), static_cast<int64_t>(length)) != S_OK) return false;
  root.AddChildAtom(std::move(top));
  if (!TreeHolds(*root.Children.front().Atom, static_cast<int64_t>(length))) return false;
  const size_t atoms = CountAtoms(root);
  const std::vector<TJobReportLine>& lines = recorder.Lines();
  return lines.size() <= 4 * atoms &&
         std::all_of(lines.begin(), lines.end(), [](const TJobReportLine& line) { return line.ModuleID == 6 && !line.Text.empty(); });
}
