// Written by tools/gen_navi_resources.py; do not edit.
// The embedded logo pictures as Base64 texts of PNG files.

#include "navi/api/vexa_navi_resource_reader.hpp"

std::string_view VexaNaviResourceReader::telvoran() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAHoAAAAdCAYAAABlqHgGAAACTElEQVR42u1bPUoDQRTeI+whPEDwAp7AE3gBTyCWW9hYamkj"
      "2IqVpZYWFrbaSZoQFCUhIgZFWfcL++QxeW9mkOCsO+/BR8JOZmYz3/ubt7NF0cra7rhsUDUYNqgN/xrDlsuy4NJcGDSY2gL1"
      "DuB0wC3ZSO432WXRmrgtSL9RFRaT84jZhS1CHjCijei/w+bBU319/15vHT2rvzm+eq3Pbt6Wru+cThd9Q0B/acyL23m9Xj2I"
      "c27sPy7aMUfoP+ydz7xjGdENDi9fasjd+ENdcBJXGUBirLjjkkhKAOB+IJjDd/8glwSEG9EKtk8mPwsFUiXLg8zmX0ttRDQ+"
      "oTAaMIemYBC33dcmWTOJpqxGdAuQCMECu22jyeeiTXLdRLTULwZktZif3C68Bok0pzaGT1mN6BZYUAhIdeM3Cb6vmmiMSUpG"
      "MZYUC5+hmMvDCslv7yULorkVcULJbbsKsCqiJder5QO+vlAWTVmNaMVF8+SIrE1LmIho9JWy7dhM2E3qYhWHhxWea0jex4hW"
      "rDdm4WKy7hjSXBcc6/bdhE1SViM6sHAxrjClRZNiStI19925yhh3heS2fXvTlDGa7lWTmBifLdF8/xqzXUmVdXPvg8oZSCX4"
      "toNGtBIrQwWIVPtoX1ghZZUKPEa0UoAIlRRTVcZ8uwGurKGqWtZE85gZSqRS1Lq5xWthhfp2pXjSSaJBLuJlzAOCVE+v4Lp9"
      "WygoA+btyn7ankfb82hD34i2M2OZnBmzU6CZnAK1c905nOu2NzUyeVPD3r3K492rb7UnGoUOQmBqAAAAAElFTkSuQmCC";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoran2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAPQAAAA6CAYAAACHzXQ6AAAERklEQVR42u2dQaoTQRCG5zCewAuYC3gCL+AJxKULN66CLt0E"
      "3IorlwrZuHDhVneSjTwU5ckT8aEoMSUJ5I01Pd1VNUlm+iv4QDBOkrb/qb+razpNk4hrd89mG+YblhvWAHA0llstzprS2Ap5"
      "xSACnCSrbGFv7wIMGsDpM+8T84JBAhgVCzIzwJQz9XbNzMAAjJfZvqApgAGMvFBGdgaYWpZm7QwwobU0TSMA02k+aRgEgOmA"
      "oAEQNAAgaABA0Ifi+r2P6/vPL/4hf7Ze587Tr+tHL7+tbzz4lPV6eZ28PgJ576E+51DX6LrmzYefmZcI2s67s1/rXVxc/jGJ"
      "+vX7n1eu0TfRbz3+so6OZ29+9H5Oec3+57SIZ/Hq+5X3le/i/T8QIUdfE0FXiCYsydQl1xDxtkMmaK6wIqPvs7ZDbmbe8cq5"
      "kfQhN5f9ePH2kvmJoMvRxFg6ydsZS6LPAu9n9KgQUZQKR0I+f+7SxPPvu7j95Fz9Pp7lD4LGcl+JkrXhh/PfxZMxWtAitJx1"
      "tLgPLXIsrmRN7X29wtOua3FKCBo6J3nuZJI1aDty7KImaBGVFet6fxdyU0oJU24WWkh29RYku6LUKSFocNtui93uEtUhq/qa"
      "de66Ecn4DGG1UzcKi1NC0JC0fTkV4LbdzrWgxxR0at2qZVxLRvfabWw3gg7PFH0ZSBNFbsX32ILuchftLbf2dlLJzc7ijLDd"
      "CDrMhmpZqHTrKXdNeQqClu+sFfTks3XVB3K25Dy1C83a02iCoA9iu9uTL2fb6JQEnRKtZG+t+r8T+1C7C5ojiFirI2hsd9JC"
      "e+z2KQk6Zav77PgQhUiLUwIE7c66WjYv2T6K2LaKrABr2dJSvY/YKrQWKBE0mNbFEVkkqrEkSmRdW1NDtWKmmnEsBUoEzSCY"
      "rXTEhIsSdMm63dpFFtENVtqM46lPIGgomkwRlrBmQec043h2EBA0ZE+4qKJNzZZbs9tRj4ciaCiyhJ6+b4pivufAsd0IOrxo"
      "430yq/ZtK+9z4JGVdgRdue3WJr61NbHWxpKUrc8JDj5A0GETXZuM1ocHamz91HYQ5P3l/brQxpyDDxD0YOtKqwWt8eEMS+Xa"
      "+ngqgobsbZwI+1fb45PaM9g5uwPWAyQQNBQ/3ufJFLUdcOBpxokqRCJoSNpuz1qutiOIPM04UVuFCBo6bbfX9tV0SKC3GSfi"
      "ZFYEDclD7LxtiDUd4xvR+47tRtCDHXwQ0bFU00H7WqW8VIyas+DXNRB0SLtixBE8Nf0UTruoZmlOabsDLDeCdjealP4oXM7a"
      "sJYfq9t9V8/4Rf2oIIIGAAQNAAgaABA0QN2CXjIQAJNgKYKeMxAAk2Augp4xEACTYNZIbP6wYjAARs2q2QVZGmAi2XlP1Kyl"
      "Aca6dtZi8xcLBgdgVCyaVJCpAUaemRVRzyiUAZxuAey/NXOBsOc0nwAcv2lkq8WkkP8CYiMyl5ddQY0AAAAASUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoran3x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAW4AAABXCAYAAAAkoK9eAAAHtklEQVR42u2dsY4jRRCG/Qj7CA72AVa8AE+A5JxkQ54AERKQ"
      "XLSCkMQSKSIiBMkJAQEpZKdL0AkEOusQ4gQCmSnORtacp7uru6p6xvu19El7e7vjca/n7+q/q6tXK2W7/eD5ZuBhYDewHzgA"
      "AICK/VFDRUs3K482XHg9sEWoAQDchFw0dm0h2DfHEYGOBQCIQTT3pla07wae0YkAAOGI9t5pRfseWwQAoLt9cq8RbToNAGAe"
      "3JfYI0TaAADzirzvUguReNoAAPP0vG8uCTfZIwAAM842uZSnTccAAMyb9blwb+kQAIDZsz0XbhYkAQAWsFB5XnuEDgEAWAYb"
      "FiUBAJa2SHn7ukIVnQEAsAx2+NsAAEvzuekEAIBlgXADACDcAACAcAMAAMINAIBwgylvffjT4d1Pfz28/eRn19d55+Nf/nsd"
      "eb3Wa8l1orDoF7mG1Xsv6Zdr/hwBwv3o2X7z++G8ffX9K3Nxket9+/TP/1/j5at/Du9/vq8W/x9f/H2IbnL/Nf0yfu/SPvn6"
      "N5dB8bxf5Gv5Xq/P0Rff/cHzhXCDByKel5r1QzcWrlPTRoYigiL6vVpNv8jvXGq1A5emX+R73hG+IAPRpSZiznOGcIMxU4Iq"
      "zeqBl2nzVJPoXnOtj758eejdtO9/qomoWlkKqb+j9Jn352hqBiTvkecM4YZA4baKCKeisZP9YHWtqKYZ0ORnU+2H5381929u"
      "MPOwZcYWTapZziwA4YbENL5GVLXRWM1Uurdwy3uxfP+twiqimbOOvBcqx95266wKEG7I8N5nL5IPXetUPheNaa/fW7ilv6z7"
      "WFrtIqJE7L1Fs2TNIcJnB4T7UZF68Fr90VQ0VmMTpIRbIluZJXggM5OWDI1cVCr3rhW33CAWsTBZMihhlyDcEDzVbfVgUzZB"
      "zaCQEitvL7c16yNnmWhsI7E/ci0ilztltWGXINzQcXGp1i7xsGGWKtwl/VxqxVgPAt42iZXtBgg3KCLjWkFMRWO1kfyShdvK"
      "3pDoNZepEuEpT+0B6JmWCAg3dklDJkUuGqv1PJcu3K0Lip4LnVpyA4hH6iMg3KCYxmvFICcwtRHhNQi3WAY5i+FSdFr7e16e"
      "fU3DLkG4ITAS1HqmKZukZaHqGoS7ZNOMCPR4sExtlrLMu/ewSZb4NwKEe/FiorFLctFYS2rYtQh3qVetEfrIaFZrk7TaboBw"
      "Q0VNEc3mk1w01rJwdk3CXVIwS96TVTZK1OcktwAbWbEQEO5Hb5eUVsZLRWOtVQevSbhL87FzqX/ROdKp6P9UVMrSdgOEGxqi"
      "5ZJKbzmbpDUyvDbhLtlVab3jMmJwt7LdAOEGA386J7wl0RjC/Waf51IEe+6O1NgkJxsk93O9TugBhPtqabE6LKyWORSZknuN"
      "jGRLfOw5WA65WjGRnwVAuMFgcTEiyoqsDhi9YUTz3nptZtGU6PWefQHCDQbpfBG+ZnRZ1+iqdrlc7Z6ZGdpNWt7rHYBwg8EG"
      "mohMgmjhjvbNS7JMetkMNVUkPTOMAOGGxi3r1lvmibjnF3HXlOj1zOkHhBuURaLGD6pHkSo87vncW24mIPdz6QCKXLYMBywg"
      "3BBol4yFw6MsLFkl88kqKT0wQds4YAHhhuAo61Qbw+sgBvK455PHrTkwQduwSxBu6OBrehyYwM7J+eycLD1XcinrCIBwXz0l"
      "mQSehw1Tq6R/rRIvm4QDFhBu6OS95jxn61KjVAeMzYmuPTCBAxYQbpixXRIdCVKPO7Yed+2BCdrGeZQIN3RMU/P2LjkBJ/YE"
      "HMsNNDUbeADhBqeKcJHZApw5GXfmpPWW9ahNWoBwQ8F29sgFM055jzvlvbU2e2uRKkC4wXlqH5XitXThztlOIoi5mUqJN24x"
      "2/Eoy6opCwsINwTaJZ4lO5cs3FbZISLKuQXj1ujV6vxR7XWxSxBuCM6CiKj6tlThthbbkvzvll2VniV6OY8S4YZASlPDPOss"
      "56balwodWSCDUUs0mNsdWbMD0sJ26SGuHLCAcENw1NjTJoksMmU5KHkuKLYsdPayM7xsGEC4odIu8Z7q9hbuGpsgZ5G0WDwi"
      "orkUQa1lElGiN5WTzgELCDcE2yXei0u9hVubn56bpVhsPMll/GgHhpSoWq0jpD5HHhuJAOF+9ExFeBHpXNq0RI+mveeIbeop"
      "sdVuyknNqqzuNzWgIdwINzgwNZWOyOooKczkfcCC9p6nqutZ5rpP9UvNAuVUxoq1oEb0CyDckHjoItO4xI6pLXzV0kS4arI0"
      "5HfGEbHHIDfuF/m61roS8TwfCGrfe65fxtE96YAINwRsypHorNcJJvLaUVhYBFH9dbpnC2GV63ivW/T+HAHCDQCAcAMAAMIN"
      "AAAINwAAwg0AADMS7j0dAQCwGPYi3Ds6AgBgMexEuB/oCACAxfAgwr2hIwAAFsNmJQ2fGwBgIf72qQ3/2NIhAACzZ3su3Gs6"
      "BABg9qxX541FSgCAmS9KjtvwzZuBZ3QOAMDsEG2+WV1qw3/csVAJADCvBUnR5lWqDT9wT0cBAMyG+1VJO4o3kTcAQN9Iu0y0"
      "R7YJnjcAQB9P+25V044LlmSbAAAEZo9MLkQqBXx93KSDfQIA4GOLbN/I07Zqt69rm8iIsEPIAQCqhXp31NKNVof/BYZoXs8K"
      "94wEAAAAAElFTkSuQmCC";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoranHUD() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAEYAAAAUCAYAAAAwaEt4AAABhUlEQVR42u2YwUrDQBCG8zA+QOkL+AQ+gS/QJygePXjxqEcv"
      "glcRDx716MGDV715k1KxNLQUi6LEfIEJk+1sKJJNAu7A0HbZzE6+/jPZbJLktnMwGeR+nXv2zx0Gg0RBSSOU0tMCTlSKrZwk"
      "QrA9ggkFZrH+yY5uFpWx3eO3Ynx0MS/Hbp/Wmc/O71flPL4/T76y4eG0EvPh5bOIYeXA+qznXtMpmNf5d+Fuotj+2axyY8w7"
      "vVtuuJ4HTOzq8WMjHnOtHACJjS/T/oAhWWzv5L2SqAsLMPg2MYGCAYm4qIGY1lzUKbZt/FbASGJSDu7vv4ChJAArQPjU4K0/"
      "RlTD+r1pvlohloIEDDcogMR1H9JOeYm5PcwqZZlfN7d1MLqnWD0nFBjgi1q0cnoDRspH5Gw1yRClRLla1kQ5NbaP4abrEgvR"
      "fIGnx0VBvqdXJ2B4VNZJuenHta+n+Eq5MzDI39rshdrgAZD1XHXKZi++EsR3pfbBxGMHz7FDPKiyDqri0aZ9tPkL5xZom5e8"
      "vVoAAAAASUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoranHUD2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAIwAAAAoCAYAAAAsTRLGAAAC/ElEQVR42u1cTWoVQRCeI+QQOcAjF/AEnsAL5ASSpQs3rkSX"
      "2TzIVlxlqUsXLoSskl3IRoJBSUgQg0EZ53tkoFJ29VTN80G3/RV8JLx0pudVf/U7Pd11Srb3zhcDlgPOBvREkzi758Cis2T4"
      "49aAl1QWoQBObKXIckTlEAaOHpCGnoXweBqZs1AhhAeL7j65oTIID5YdqyEiUj11VAIRAQlDkDDEf0yY5YfvPQQ/p8buPPvS"
      "fzz9uRr/9M1VcsyT/W/99e3vPiq4Lq4/Z06JRy8u+s+Xv1b3gHuJ6OL1+5vVPO+Ob0kYC1Kg7NxYLNgoWJDUmHFx50hqgfGZ"
      "lMevvmbvUc6P3716ADGl7B5ckjApwBpHmfIysLxRLCucSxgQ0PIw0mOdnN8lx0kPMYrHI6WMAfL20w8SJheSICDPuhYoCQOl"
      "w0N4YJEAwFxSUsSG59EhLqIHEFETmIRJQCvacvmecKQJA4v/V/cJ8lmEBdmkp7S8VS7vSUmJYamIKklalxWW5Jicu94UYXKk"
      "kF5yzkI/P7xOEqbEsFQEYaTCUmFJW2BuQTZFmFQCjDxKh6s5iyyNQZISEvFUzRBmihCSUFOxfZOESSW2UrDY0QXW312TMpI4"
      "N9W4y4UcT8iyyloscA5z8gSdoHpLbm/S76kGmyeM5UW8SfE6ZfVU/yflFXRzcK43S7UVdJgrKSwVQxirbPaW3TUSRhsDjGYs"
      "8/XnJIyzMRdp7NUWknR1ZQnmI2Ec3U5taR5PUFPSG3nmFfWCTRBGhyXpXbxWVktZrf9vSkoJS8Vtb9Ad1ajCamncye9pGYO8"
      "bilhqTjCWJbndcm1PBqQ4cjqtUQrxGY3UOnYHrGuGh4+RsrmaNLfJGG0NUe6nTVsb4g05qJthSYJs07jqoYNVJ5wZD06IGEm"
      "ejLRPKSGLZpj+8Cac51trNwETvBZEkHCEA0Rhq/KEqFXZfkyPhF6GZ/HfRD+4z54oBAROlCIR5YRDjw8soyHIhI5z/IXWXjs"
      "KqGroW3j2NU/Z3+V2aV3v7oAAAAASUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view VexaNaviResourceReader::telvoranHUD3x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAANIAAAA8CAYAAAAT1+SwAAAEiElEQVR42u2dvYoUQRDH51E28Al8AZ/AJzDZ0HAjMTQwMdTQ"
      "ZMFUjAwVNjEwMNXsMjkU5ZYT8VCUdeuYkXWu+rtmZ67nV/ADOfZravpfXV3VPTaNx27cP13sWe3Z7Nnu2QHMiG079kUDiybV"
      "WgGtcSTAf6yjBbV/4ZLZB8A7Sy1jRISzAMIsERHAEGJq10SkcwDpad7iUEgUFgAyCxCHsxEOAchn0bQ1cpwBkM+qaRtOOAMg"
      "n01DkQGgvOjQ4ASAchASAEICQEgACGkq3H78Zffx7PdObP3me/bnPHn9bXd+8eeSe8+3Ue+R77O0tyc/L68n5prltd17bj74"
      "lHXNcp0WvtP8kupLhDQycrMO7eHL8+TPuPP065VBfevR5+AgHMJEGKHf24ko5T2aGPtmMejvPjtL9iVCmsBs1LcPp7+SP+fF"
      "ux9XPkfEFZrBhrLQ79UsNYCIn/om11R6T169vyj+bQhpBLrU5NBi0iPfrBYTRYcSkog6R/gp1+1KSUPBI4SkmJrlBDeEdGS0"
      "QZGS72spWkyqpAlJBoy8NxcRSMx6R16jiT9mwGpprNUayZfupgY3hDSB9E5mqZJUJGatoAmpNKKXrkVCghABajO4/C23YBHy"
      "paVQEdJE0ztXKhIzqMYWUk6K5hroFrOFpMI+SwluCGkktEEds9bQUhEZbLnfeWwhuWYYSfv6wcCVdlkUGAQpKISs5vSuCiFp"
      "0VAG01Bp3VSE5Ept+wFB/JO7piqpAuYEN4Q0MtqNlHVEqvhi1wpTEZKvgtgFhX7fqbtWq/6Oy5c5wQ0hjYyWWvgiYOrrpywk"
      "VyCRgesqlVv2dly+TA1uCOkapnelN3lqQnKlb6G0b6hij/iiNFghpJHQUhhtzZO7poopcMjfY5GBZrl9JmbBn5K+lrYfLPyM"
      "kEYgtgpnESmtdjbIwLKcyXy9nCFmzVBDPDa4IaQJEdsXcqUiYwjJOtVy7XoYqika6uGVtBgQ0oiEStqlOyEQkn+7Ud+XJU1v"
      "hDSx9O5w71zp3jxSO//mWRFSfw+hJuza0rsqT8j6dnNb7Ban2OD2s+W5K4Q0MlqklEEWk4pQ/i7bNJtiNR34q1JI2k2WvpFL"
      "YDUI6dgNWdfnplhNB/6qffiJa4uKVVSc8xYhX0EjxWo68FetkGIiZsmNnPOm1dyStmUgQ0gjDzCr1GLOxyhyd81rwc3qGAdC"
      "OvKBP6toONeDfSV9IaseHkKawPMcrCpXcz1qXrpTwar9gJAmkt6VNgTn+vCT0r1zVg1xhDSBsrDFFpU5Po7LYjd3reld9ULS"
      "uv0WDck5PiBSm81yzhdp333d07vqhaRFUYtTmnN8ZLHmy5x1YT+41XBGaRb/G4UMkO6h7tYPi5/bQ/QPfVlSuu58J99PsQEA"
      "EBIAQgJASAD1CWmLIwCK2IqQNjgCoIiNCGmFIwCKWImQFjgCoIhFI7b/xxpnAGSxbjprZyWKDgCJRYZ/s9GBmJY4BiCJZaMZ"
      "YgIoFFFPTKR5AO50zi+i3pqJAgRAr7BwZU2UIKhV27RlloI5zj6bVgNeAf0FG1JskJthCuYAAAAASUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}
