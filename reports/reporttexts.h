/*
 * Supplies the report literals as char arrays rather than pointers, so ReportFile::write can take
 * a length from the type: N - 1 drops the closing NUL, and "<h1>", an array of 5, goes out as 4
 * bytes. Texts holding a %s conversion are formats instead and need arguments in the order of
 * their conversions. Many of the markup texts are fragments that become well-formed only when
 * emitted in sequence.
 */
#pragma once

// Fixed texts of the three reports, as UTF-8 bytes. Writers emit them without
// conversion; the formats are handed to fprintf.
// Published texts: keep them byte for byte, as readers of the reports match them.
namespace ReportText
{

// Header line: time, node name, domain name.
constexpr char headerFormat[] = "Проверка целостности файлов %s на хосте %s.%s.\n";

constexpr char textOkTitle[] = "Файлы, целостность которых не нарушена:\n";
constexpr char textOkHeading[] = "###Файл\t\t\t\t\t\tКонтр. сумма\n";
constexpr char textModifiedTitle[] = "Файлы, целостность которых нарушена:\n";
// Current sum first, then the expected one, the order in which writeTextReport prints them.
constexpr char textModifiedHeading[] = "###Файл\t\t\t\t\t\tТек. контр. сумма\t\tКонтр. сумма\n";
constexpr char textNotFoundTitle[] = "Файлы, из списка, которые не были найдены:\n";
constexpr char textNotFoundHeading[] = "###Файл\n";
constexpr char textErrorTitle[]
    = "Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:\n";
constexpr char textErrorHeading[] = "###Файл\t\t\t\t\t\tОшибка\n";

// Ends inside the open content attribute; htmlHeadCharset has to follow directly to close the
// attribute and the tag.
constexpr char htmlHeadStart[] = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; ";
constexpr char htmlHeadCharset[] = "charset=utf8\">";
constexpr char htmlHeadTitle[] = "<title>Контроль целостности</title></head><body>\n";
constexpr char htmlH1Open[] = "<h1>";
constexpr char htmlH1Close[] = "</h1>\n";
constexpr char htmlTableOpen[] = "<table align=\"center\" border=\"1\">\n";
constexpr char htmlTableClose[] = "</table>";
constexpr char htmlRowOpen[] = "<tr>\n";
constexpr char htmlRowClose[] = "</tr>\n";
// Row tags of the error table's data rows (and of the first table's heading row).
constexpr char htmlSplitRowOpen[] = "<tr\n>";
constexpr char htmlSplitRowClose[] = "</tr\n>";
constexpr char htmlTextCell[] = "\t<td>%s</td>\n";
// The precision caps the cell at 64 bytes, and a sum filling all 64 needs no terminator.
constexpr char htmlSumCell[] = "\t<td>%.64s</td>\n";
constexpr char htmlOkTitle[] = "<h2>Файлы, целостность которых не нарушена:</h2>\n";
constexpr char htmlOkHeadingRow[] = "<tr\n>\t<td>Файл</td>\n\t<td>Контр. сумма</td>\n</tr\n>";
constexpr char htmlModifiedTitle[] = "<h2>Файлы, целостность которых нарушена:</h2>\n";
// Expected sum before current sum, the reverse of textModifiedHeading, so the data cells must keep
// this order.
constexpr char htmlModifiedHeadingRow[]
    = "<tr>\n\t<td>Файл</td>\n\t<td>Контр. сумма</td>\n\t<td>Тек. контр. сумма</td>\n</tr>\n";
constexpr char htmlNotFoundTitle[] = "<h2>Файлы, из списка, которые не были найдены:</h2>\n";
constexpr char htmlNotFoundHeadingRow[] = "<tr>\n\t<td>Файл</td>\n</tr>\n";
constexpr char htmlErrorTitle[]
    = "<h2>Файлы, из списка, проверку целостности которых не удалось провести из-за ошибки:</h2>\n";
constexpr char htmlErrorHeadingRow[] = "<tr>\n\t<td>Файл</td>\n\t<td>Ошибка</td>\n</tr>\n";
constexpr char htmlEnd[] = "</body></html>";

constexpr char xmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char xmlReportOpen[] = "<report>\n";
constexpr char xmlReportClose[] = "</report>";
// The list elements are written only around a non-empty list, so a reader can't count on finding
// each of them.
constexpr char xmlOkOpen[] = "<intOKFiles>\n";
constexpr char xmlOkClose[] = "</intOKFiles>\n";
constexpr char xmlModifiedOpen[] = "<intFailedFiles>\n";
constexpr char xmlModifiedClose[] = "</intFailedFiles>\n";
constexpr char xmlNotFoundOpen[] = "<notFoundFiles>\n";
constexpr char xmlNotFoundClose[] = "</notFoundFiles>\n";
constexpr char xmlErrorOpen[] = "<errFiles>\n";
constexpr char xmlErrorClose[] = "</errFiles>\n";
// Leaves the tag open, with a space for the first attribute; xmlFileClose ends it.
constexpr char xmlFileOpen[] = "<file ";
constexpr char xmlFileClose[] = "/>\n";

} // namespace ReportText
