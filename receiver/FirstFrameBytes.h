#pragma once

#include "CodestreamHeader.h"
#include "DicomStructureScan.h"

#include <vector>

// The codestream of the first frame of encapsulated Pixel Data: its
// fragments joined, read from the file only where a header walk asks. The
// frame ends where the Basic Offset Table puts the second one, else with the
// last fragment noted by the scan. Reads go through a small window, so a
// walk byte by byte costs few reads of the file.
class FirstFrameBytes : public dicom::CodestreamBytes
{
public:
    FirstFrameBytes(const DicomStructure &structure, DicomFileRead read);

    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t at, void *into, std::size_t n) override;

private:
    bool readFragments(std::uint64_t at, unsigned char *into, std::size_t n);

    struct Piece
    {
        std::uint64_t start;   // in the joined codestream
        DicomFragmentPlace place;
    };
    std::vector<Piece> m_pieces;
    std::uint64_t m_size = 0;
    DicomFileRead m_read;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowStart = 0;
};
