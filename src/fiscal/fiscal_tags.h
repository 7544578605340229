#pragma once

// Tags of the fiscal document that the print paths set, numbered as the fiscal data formats
// number them: the same on every make of registrar (and in the emulators).
namespace fiscal_tag {

inline constexpr int kBuyerContact = 1008;
inline constexpr int kCashierName = 1021;
inline constexpr int kTaxSystem = 1055;
inline constexpr int kGoodsCode = 1162;
inline constexpr int kCashierInn = 1203;
inline constexpr int kPaymentObject = 1212;
inline constexpr int kBuyerName = 1227;
inline constexpr int kBuyerInn = 1228;

} // namespace fiscal_tag
