// Written by tools/gen_navi_resources.py; do not edit.
// The embedded logo pictures as Base64 texts of PNG files.

#include "navi/api/vexa_navi_resource_reader.hpp"

std::string_view VexaNaviResourceReader::telvoran() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAHoAAAAdCAYAAABlqHgGAAABVElEQVR42u2bMQrCMBRAPYyXELyGx3D3AuLm6Ojm0lm8gLuD"
      "N3BRBBEFQQQh9ouBGPprArbW9gXekDZ8Sx7f5qdtqz3YdlLGKUmKgVqRvNx2WkxGM0A0ogHRgGhAdBC9ycEs1lcznJ/VMXJe"
      "kLHSl7H22Ce0GDHXocXWYiE6g/7saKS5Unxsk7F24kObFiPmOrSmxUL0l0WvNrfgjI4V3R3tn8cELbZkv5yXsYguUHRMRsWK"
      "tn33XyHrL72qmY1oRNdbtCbH9v3fRzSiEV2VxVheqSYlkcSZLi9vCyq/VHJFa4ux3emO6F+WV3mxQrPRFf2pITpiw0QyzJYz"
      "7mS75Y3NOjL6j7dAs+6J2j2SezSiEd100dTRiEZ0mWTtLfuLM3+Ci9zrRnQJhE5wkU+vEF0Cfjb6lPE82vZDrqOKz6V5w4Q3"
      "TADRgGhANPxYNN9eNeDbqwdcPV/5FYv2PwAAAABJRU5ErkJggg==";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoran2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAPQAAAA6CAYAAACHzXQ6AAACLklEQVR42u3dsUrDQACA4TxIRl+i4Gv0Mdx9AXHr6Ojm4iy+"
      "gJDRwTeQgiCIIAjiVHNQ5Tyibc4kTeoX+IdaCbkjH0p6SYsi2g6OH2Z187rLdVXdStJoqiKfweqsSBCXdQsTJU26YLgMoJcm"
      "Q9qLloVJkPYnoCWgJQEtCWhJQEtASwJaEtCSgB64+dnT6uji+avD08fO9xFex+93VXoc6fs5Y2m7j5yxhfly7gHdS9d3b6t4"
      "a4Ly132E131s6XGkW85Y2u4jZ2xhvpx7QAMNNNACGmiggQYaaKCB3hZ0HxfFhgAdLmiF8X52fvPa+rhPrl6+7SO8di4CPWnQ"
      "fYxlCNDpWHL+2naxD6AFNNBAAw000EADDTTQQAPd59ia4LQ9LqCBBhpooIEGGmgBDTTQQAM99oUlOXcopQs4mhaBxO9vAysd"
      "y+39e+uxhOMAGuh/vfSzi5O+i/8U+ljGCjTQQAMNtIAGGmiggQYa6Gk+gihcsNl0J1B6ISn8zm+P7XFRzEUxoEfyF3ubj3py"
      "7hn2sRXQQAMNNNACGmiggQYaaKCB3h1ot08CLaCBBhpooIEGGmiggQZ6yHIWY2xa9LFPj/EFGuhJN9blkrt60D7QQAMNNNBA"
      "Aw20gAYaaKD1U01faN7FPqb6he/pWHLuAutiH0BLAloS0JKAlgS0BLQkoCUBLQloSRHopYmQ9qJlAF3WLUyGNOmC4bKIt/oH"
      "s7p53eW6ykRJo6qKfAars9jwB8fETQmgExEfAAAAAElFTkSuQmCC";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoranHUD() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAEcAAAAUCAYAAADfqiBGAAAA70lEQVR42mNQqXhWCMSrgPj/KIZjUHgUMowGBG48GjijgTOI"
      "Aqd1y0cwRhcLnfYGjLdd+o4Vg9SBaJAaZL3IYuj60dUO+sBB9iyyWO7Sd2CMC4DUgQBIDbJeZDF0/ehqh0Xg4NKLL3BAGJu5"
      "6GLDNnBA6mBZ0Kb9JTxAQPwRHzjI+tHVjpjAQS5U0QtvUCoBic07/AUli4HYzz/8QdEL4w+p2grkMVhNAvIUjD/iAwc9C2Cr"
      "bUZstqIkcIZ9gUxJ4Az7qhw5gNADgpJG4LAKHFhTH5sYOd0HWEFNqKsy2vEc7ZWPBs6gDpzRYVIcw6QAfuuXApnxSIwAAAAA"
      "SUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoranHUD2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAI0AAAAnCAYAAAAy2cstAAABfklEQVR42u2cPYoCMRSAcxDLPYbX8BhbbOcFxG5KS7ttrMUL"
      "CJYW3sBGEEQQFpatxrxhHgzj+CbB8WfjF/gIxCcvk/k0EpNxzpeP4a7n+fLMPCtPDlCyKr0QP3quFCZjYCCCzDEIEAvSANIA"
      "0gDSANIA0rwyg8kh//w+FrUVJzH1OG0LpT/eF++Tut7WRDXO6pOVC2nuwGLzm0uR2orTUo2LLXrzpa63XZNCi9UnKxfSIA3S"
      "pCLNevtXtLehU9st0uh0Kli5RvNT0LSLNE+SJvZTfYs02t9r3z6x14U0SIM0qUojU4Y1jej0I69pHNK8uTRt+ZtyIQ3SIA3S"
      "IA3SdLhOE3rT2tZkmqTpMj/SIA3SIA3SvCRNayehy/j8pkEapEEapEGaBKRhRRhp+O8JaZAGaQKpbq2cLn+KwZba2m75jP00"
      "SJPI2s0jd+4hDdIgTSrSxJ5QeORphOp2zy6uAWmAc0+ANABIA0gDSAP/URqeuQcxZI6ne0ILF0/3PAOjlXEzAr39NQAAAABJ"
      "RU5ErkJggg==";
  return std::string_view(kText, sizeof kText - 1);
}
