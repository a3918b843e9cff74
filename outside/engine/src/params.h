// Every tuning value of the engine, in one place. Distances are pixels at
// 500 dpi, angles radians unless the name says otherwise.
#pragma once

namespace ppvbp::prm {

// ---- Limits of the interface
inline constexpr int kMaxImageSide = 2048;
inline constexpr int kMinImageSide = 32;
inline constexpr int kTemplateCapacity = 10001;  // caller's feature array
inline constexpr int kMaxMinutiae = 100;         // default of parameter 1000
inline constexpr int kMaxSingular = 16;

// ---- Segmentation (8-pixel cells)
inline constexpr int kCell = 8;
inline constexpr float kSegContrastFraction = 0.25f;  // of the 90th percentile cell deviation
inline constexpr float kSegMinDeviation = 6.0f;       // grey levels
inline constexpr float kSegMinCoherence = 0.12f;
inline constexpr int kSegCloseRadius = 2;  // cells
inline constexpr int kSegErodeCells = 1;
// A print's ridges run one way in most of its cells; grain and noise from a
// faulty or dirty sensor do not. Below this median coherence of the print's
// cells there is no print (noise: 0.09-0.10; the five test collections'
// prints: 0.20 at the lowest, 0.70 typically).
inline constexpr float kMinPrintCoherence = 0.15f;

inline constexpr int kCropMarginCells = 3;  // kept around the print for the filters

// ---- Orientation field
inline constexpr int kOriWindow = 16;         // gradient window per cell
inline constexpr float kOriSmoothSigma = 1.6f;  // cells
inline constexpr float kSingSmoothSigma = 2.2f; // cells, for singular points

// ---- Ridge frequency
inline constexpr int kFreqWindowAlong = 16;
inline constexpr int kFreqWindowAcross = 32;
inline constexpr float kMinPeriod = 4.5f;
inline constexpr float kMaxPeriod = 16.0f;
inline constexpr float kDefaultPeriod = 9.0f;
inline constexpr float kPeriodSpreadAllowed = 0.3f;  // relative to the image median
inline constexpr float kFreqSmoothSigma = 2.0f;      // cells

// ---- Gabor enhancement
inline constexpr int kGaborAngles = 16;
inline constexpr float kGaborPeriodStep = 0.5f;
inline constexpr int kGaborRadius = 6;
inline constexpr float kGaborSigmaAcross = 0.45f;  // times the period
inline constexpr float kGaborSigmaAlong = 0.55f;   // times the period

// ---- Minutiae
inline constexpr int kTraceLength = 10;         // skeleton steps for a direction
inline constexpr int kBorderMargin = 6;         // distance to the mask edge
inline constexpr int kSpurLength = 8;          // shorter ridges between minutiae are noise
inline constexpr float kCloseDistance = 4.0f;   // two minutiae this close are a break or a hole
inline constexpr int kClusterRadius = 12;
inline constexpr int kClusterMax = 4;

// ---- Singular points
inline constexpr float kPoincareTolerance = 0.5f;  // radians off +-pi
inline constexpr float kSingMergeDistance = 24.0f;
inline constexpr float kWhorlDistance = 40.0f;

// ---- Group key: mean ridge period mapped to 0..255
inline constexpr float kKeyPeriodLow = 6.0f;
inline constexpr float kKeyPeriodScale = 32.0f;  // key units per pixel of period

// ---- Matching: local structures (edges to nearest neighbours)
inline constexpr int kNeighbours = 10;
inline constexpr float kEdgeMinLength = 8.0f;
inline constexpr float kEdgeMaxLength = 120.0f;
inline constexpr float kEdgeLengthBin = 8.0f;
inline constexpr int kEdgeAngleBins = 16;
inline constexpr float kEdgeLengthTol = 6.0f;
inline constexpr float kEdgeLengthTolRel = 0.06f;
inline constexpr float kEdgeAngleTol = 0.40f;

// ---- Matching: pairing and global consistency
// Votes of a minutia pair: kVotePerEdge per agreeing edge at its ends, one
// more when the edge agrees within kEdgeCloseShare of every tolerance; the
// closer agreements order the roots among pairs with as many edges.
inline constexpr int kVotePerEdge = 2;
inline constexpr float kEdgeCloseShare = 0.5f;
inline constexpr int kRoots = 16;
inline constexpr int kMinRootVotes = 2;  // one agreeing edge
inline constexpr float kPairDistTol = 7.0f;
inline constexpr float kPairDistTolPerPixel = 0.04f;  // grows with distance from the root
inline constexpr float kPairDistTolMax = 22.0f;
inline constexpr float kPairAngleTol = 0.45f;
inline constexpr int kGridCell = 24;
inline constexpr int kRefineRounds = 2;
inline constexpr float kKindMismatchWeight = 0.75f;
inline constexpr int kScoredAlignments = 3;
inline constexpr float kRefineMinWeight = 4.0f;
// In a search, a candidate that pairs less than kNoMateWeight under every one
// of its kQuickRoots best roots, or already less than kFirstNoMateWeight
// under its kFirstRoots best, is no mate: it scores 0 without the rest of the
// comparison. Over all pairs of the five test collections and of two
// synthetic ones, none of those scored kNoMateScore or more in full (44 at
// most), and they were 55 to 88 % of the strangers, half of them after the
// first roots. A search whose threshold is set below kNoMateScore scores
// every candidate in full.
inline constexpr int kFirstRoots = 4;
inline constexpr float kFirstNoMateWeight = 3.0f;
inline constexpr int kQuickRoots = 8;
inline constexpr float kNoMateWeight = 4.0f;
inline constexpr int kNoMateScore = 48;
static_assert(kFirstRoots < kQuickRoots && kQuickRoots <= kRoots, "the quick roots come first");

// ---- Candidates kept prepared by a comparator (one per search and per context):
// in full (about 7 KB each) up to the first bound, about 14,000 templates; in
// compact form (about 1.3 KB) up to the second, another 100,000 or so.
inline constexpr long kCandidateFullBytes = 96l << 20;
inline constexpr long kCandidateCacheBytes = 224l << 20;
// The comparator of VBPPVerify: candidates in full up to this many bytes.
inline constexpr long kVerifyCacheBytes = 8l << 20;
// A full cache drops the candidates the last this many searches did not compare.
inline constexpr int kCandidateIdleSearches = 4;

// ---- Scoring
inline constexpr int kMinOverlapCount = 8;
inline constexpr float kFlowAngleTol = 0.5f;  // flow cells further apart than this disagree
inline constexpr float kFlowPower = 1.5f;
inline constexpr int kSupportEdges = 2;  // a pair with this many agreeing edges has local support
static_assert((kSupportEdges - 1) * (kVotePerEdge + 1) < kSupportEdges * kVotePerEdge,
              "the votes of fewer edges never reach those of kSupportEdges");
inline constexpr float kUnsupportedShare = 0.2f;

// ---- Generalisation
inline constexpr int kDefaultEnrollThreshold = 36;  // same finger when parameter 300 is unset
// A touch with at least this share of its minutiae outside the base touch's
// print becomes a further view of the template (a quarter: about one touch in
// six on the collections; a tenth triples the views to find 2 more of 425).
inline constexpr float kViewOutsideShare = 0.25f;

// ---- Calibration: raw score -> -12 log10(false match rate), piecewise linear
// The 24 point sits where the five collections' false match rates, each its
// own, lie closest to 1% in the worst case (0.63% to 1.80%; fitted on three
// collections it left one at 0.28%).
inline constexpr float kCalibRaw[] = {0.0000f, 0.1341f, 0.2606f, 0.4021f, 0.5000f, 0.7226f, 0.8901f, 1.0271f, 1.1896f, 3.0000f};
// Past 48 the scale follows the slope fitted to the impostor tail (the top 10
// to 1,000 of 122,880 scores of five collections: 37-38 points per raw unit),
// no longer a flatter, stricter guess that left genuine touches below 72.
inline constexpr float kCalibScore[] = {0.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 42.0f, 48.0f, 115.0f};

}  // namespace ppvbp::prm
