// Written by tools/gen_map_resources.py; do not edit.
// The map's embedded logo pictures as Base64 texts of PNG files.

#include "mapkit/services/qv_resources.hpp"

std::string_view QVResources::telvoran() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAADcAAAANCAYAAAANOvaNAAACR0lEQVR42mNgAIL///8rAHEuEDcMAwzyhwIDkscWAfEqXPjC"
      "lVvbF6zYehxd/NGTF5smzVp5FsYHses6Zl3FhkFmkGIWMp65cP2pm3cebsXnRjS8COxBqE/xKu6fvvycllXEv+cv3mxEFi+s"
      "mXDL2Dn+B4yvYRH239gp/qe1Z+pXdAzzEMihIHUbth48BNP369fv1b5Rxa+B6r6g2333wdPNIPUZJZ33SPAcCOcyQKMSr0JQ"
      "qII8N3XumtPI4hbuyd/yKntvI3sO5HhC5gXFl78E6YUFVkvf/Esg83fsPb4fXW3HxIUXwYEGDMSv376vJcFzDUR5DuYgH2Do"
      "wvibdx45CLJ094FT+0j13D1gbIAcG5VW+/TwiQu7QR6raJp6HZta1+Dc9w5+mZ9AZq9Yv/soTTwHS06gZALig5IJKLkhqwHJ"
      "gxy5HRgDMLz74Kl9oGSHbt6KdbuPgtQbOsT+cg/Nf4dNDSh/wjwF8mRCTtMjmnjuw8cv63Rtov40ds+5DEoe+nbRv6tbp19D"
      "9xw2vGA5ZgECwl7hhW9B8uuR8h8yBpkPsgdkH8hekP0gd1DdcyAMCjlQCIJCEuQoWAlIq5gDpQz0gCIm2ZPlOZinQHkA5El0"
      "eWrmOVBeBpkHqkZAZoIwyE5Q3qeJ50DJA+QokKWgUoxczxFTWoJKYZAaZH2g0hqkDlR6E+u5XFLqD1BBglywoHuOWvUcKBBB"
      "9Siy+aDAAHkOVO8SW88RbKEgY1BLAVfsULOFAmJjiyGQXvS8jrOFMpzblgDOdgD36xEo+AAAAABJRU5ErkJggg==";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view QVResources::telvoran2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAG4AAAAaCAYAAABW6GksAAAClElEQVR42u1ar0sEQRTefvn+B6tNsFgMXjHIGUTj2QwXrqlR"
      "RIvBok0wiMFLIhyISRQRLFcUQQSTIhpMlnUf3IPnMD933uhb2IOPxZ03z9395n3zZuZlmfLL87xZoFWgXUMEgItmZvoVjY0C"
      "vQLHNUQCuGnoSNuqP454bP0ijyvSOt2Np7GJ+XzvoH/jYw92YA/9TL5CYfPF8VwmrG/uD6EPXFNHHp3TWJzixxufWvr2sQc7"
      "7GPyVQY2X9e3w4HtmaDd5kuHt/fPPu0Dfycmr5mNJj8WhwvLay/48Ecng0ubLbSjLfSzDYLZxd6rL3RRhdEAmJzpfJk+LNyH"
      "drT1jR6MUIRvZEeglY0yFxaH9AVcMkOlUPei2AZkcDzb9NzKB/rsru486GzgPtqAfZkBaxqIzGizEkflzyWXLjtu4kACqTSr"
      "ikAVAOxckoq4f3w+1ck13K8Uca5I8o1MbuIA27uHd5QclEy4UlLBroxPihAfIohzzV2+c2EK4tT/jb7hWlbmqATTARkitSKI"
      "U7NFNRGgGZhNTlMRp0YXJY1GYahMIlGUyIRymYY4OsmrcklHpSlJoMRBlgfZnQ0gSyEf/Oz86kInb3A/5D1ptorSSKUz4Zou"
      "DXF0LaRKBh2RtgQgdO0WKnF0cLkGkQl06YDRRaMQ2itFHMdLSSeOY3CKJC5WRqRLpUq8CWUi+V+Ji524pScn1IcNvtt/YoiL"
      "TZUlLwfokgcUQbf1RqcK1/afOOJiFqeSF+BcmwxiiYvZDpK85cW1rSeWuJgNWKmbzJwb6bHEtVISV/bIQ+qxDufRVeyxTjMl"
      "cWUPGaUepHIeFkcdpHKWLnAe60stXfiLMgiv0oW6WKjCxUJ1eV5Fy/PqgtjqFcT+ADV6EWr1egRmAAAAAElFTkSuQmCC";
  return std::string_view(kText, sizeof kText - 1);
}
