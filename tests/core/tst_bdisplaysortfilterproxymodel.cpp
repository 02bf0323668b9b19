/*
 * Checks BDisplaySortFilterProxyModel against a QStandardItemModel tree built by fill, and reads
 * results back through visible as slash-joined paths in proxy order. Most tests attach the proxy
 * with setSourceModel before creating a QAbstractItemModelTester, so the tester watches every
 * later filter, sort and source change and fails the test if the proxy breaks the model rules. The
 * expectations cover default settings, filtering where a match keeps its ancestors,
 * case-insensitive sorting at every level, a source without columns, a subclass filter, counting
 * with another expression through rowCountForRegExp without disturbing the current filter, and
 * source edits under a live filter.
 */
#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QtTest>

#include "bdisplaysortfilterproxymodel.h"

namespace {

// Builds a tree from lines whose leading blanks (two per level) give the depth.
void fill(QStandardItemModel& model, const QStringList& lines)
{
    // clear() drops earlier rows so a model can be refilled; parents is a stack indexed by depth,
    // with the invisible root at depth 0.
    model.clear();
    QList<QStandardItem*> parents{model.invisibleRootItem()};
    for (const QString& line : lines) {
        int depth = 0;
        // Counts two-blank groups from the start, so "    Gamma needle" gives depth 2; an odd
        // blank is left in the text for trimmed to remove.
        while (line.mid(depth * 2, 2) == QLatin1String("  "))
            ++depth;
        // Truncating to depth+1 entries leaves the new item's parent last: for "  Delta" after "
        // Gamma needle", [root, Alpha, Beta, Gamma needle] becomes [root, Alpha]. A line more than
        // one level deeper than the stack allows keeps the whole stack and attaches to the last
        // item.
        parents = parents.mid(0, depth + 1);
        // The item becomes owned by the model once appendRow takes it, so no delete is needed.
        auto* item = new QStandardItem(line.trimmed());
        parents.last()->appendRow(item);
        parents.append(item);
    }
}

// Eight rows over three levels. "needle" occurs at depth 2 under Alpha/Beta and at top level with
// a capital N, and "eta" is lowercase, so the case handling of filters and sorts shows in the
// results.
const QStringList tree{
    "Alpha", "  Beta", "    Gamma needle", "  Delta", "Epsilon", "  Zeta", "Needle top", "eta",
};

// Every row the proxy shows, as "parent/child" paths in the proxy's order.
QStringList visible(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(),
                    const QString& prefix = QString())
{
    QStringList rows;
    // Depth first: each row is followed by all of its shown descendants before its next sibling,
    // so the list order is the order the proxy presents.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        rows << path;
        // The child prefix ends in '/', giving paths such as "Alpha/Beta/Gamma needle".
        rows << visible(model, index, path + QLatin1Char('/'));
    }
    return rows;
}

// Adds a filter of its own, as the queue views do.
class NoHiddenProxy : public BDisplaySortFilterProxyModel
{
public:
    using BDisplaySortFilterProxyModel::BDisplaySortFilterProxyModel;

protected:
    // This check runs before the base filter, so a row containing "hidden" is rejected however it
    // matches the pattern; subclassFilterAtEveryDepth expects the rejection to apply at every
    // depth.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        // Reads column 0 of the source directly, whatever filterKeyColumn is set to.
        const QString text = sourceModel()->index(sourceRow, 0, sourceParent).data().toString();
        if (text.contains(QLatin1String("hidden")))
            return false;
        return BDisplaySortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    }
};

} // namespace

class TestBDisplaySortFilterProxyModel : public QObject
{
    Q_OBJECT
private slots:
    void settings();
    void filtering_data();
    void filtering();
    void sorting();
    void noColumns();
    void subclassFilterAtEveryDepth();
    void rowCountForRegExp_data();
    void rowCountForRegExp();
    void rowCountKeepsRegularExpression();
    void sourceChanges();
};

// Defaults of a newly constructed proxy with no source model: column 0, case-insensitive
// display-role filtering and sorting, and a locale-aware sort.
void TestBDisplaySortFilterProxyModel::settings()
{
    BDisplaySortFilterProxyModel proxy;
    QCOMPARE(proxy.filterKeyColumn(), 0);
    QCOMPARE(proxy.filterCaseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(proxy.filterRole(), int(Qt::DisplayRole));
    QCOMPARE(proxy.sortCaseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(proxy.sortRole(), int(Qt::DisplayRole));
    QVERIFY(proxy.isSortLocaleAware());
}

void TestBDisplaySortFilterProxyModel::filtering_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    // clang-format off
    QTest::newRow("empty shows all") << "" << QStringList{"Alpha",       "Alpha/Beta", "Alpha/Beta/Gamma needle", "Alpha/Delta", "Epsilon",    "Epsilon/Zeta", "Needle top",  "eta"};
    // Gamma needle matches, so Alpha and Beta stay as its ancestors, while Delta, a sibling
    // without a match, goes; matching ignores case, so "Needle top" is kept too.
    QTest::newRow("deep match keeps ancestors") << "needle" << QStringList{"Alpha", "Alpha/Beta", "Alpha/Beta/Gamma needle", "Needle top"};
    QTest::newRow("child match") << "ZETA" << QStringList{"Epsilon", "Epsilon/Zeta"};
    // Alpha itself matches but none of its children do, so Beta and Delta stay hidden: a parent
    // match does not pull in its subtree.
    QTest::newRow("parent match hides other children") << "^alpha$" << QStringList{"Alpha"};
    // Epsilon and eta start with e once case is ignored, and Zeta is dropped even though its
    // parent matches.
    QTest::newRow("regexp") << "^e" << QStringList{"Epsilon", "eta"};
    QTest::newRow("nothing") << "nowhere" << QStringList();
    // clang-format on
}

void TestBDisplaySortFilterProxyModel::filtering()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);

    QStandardItemModel source;
    fill(source, tree);
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // An empty pattern accepts every row, which is the first data row.
    proxy.setFilterRegExp(pattern);
    QCOMPARE(visible(proxy), expected);
}

void TestBDisplaySortFilterProxyModel::sorting()
{
    QStandardItemModel source;
    // Top-level rows mix capitals and lowercase, so a case-sensitive sort would put capitals
    // first; Beta's three children show whether sorting also applies below the top level.
    fill(source, {"gamma", "Beta", "  zulu", "  Alpha", "  beta 2", "alpha", "Delta"});
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // "alpha" comes before "Beta", and Beta's children are ordered in the same case-insensitive
    // way.
    proxy.sort(0, Qt::AscendingOrder);
    QCOMPARE(visible(proxy),
             (QStringList{"alpha", "Beta", "Beta/Alpha", "Beta/beta 2", "Beta/zulu", "Delta", "gamma"}));
    // The fixed string "A", with case ignored, matches every row except "zulu"; the descending
    // sort then orders what remains at both levels.
    proxy.setFilterFixedString(QStringLiteral("A"));
    proxy.sort(0, Qt::DescendingOrder);
    QCOMPARE(visible(proxy), (QStringList{"gamma", "Delta", "Beta", "Beta/beta 2", "Beta/Alpha", "alpha"}));
}

void TestBDisplaySortFilterProxyModel::noColumns()
{
    // Three rows with zero columns: the proxy must report no rows, and counting with an empty
    // expression must give 0 as well.
    QStandardItemModel source(3, 0);
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.rowCountForRegExp(QRegExp()), 0);
}

void TestBDisplaySortFilterProxyModel::subclassFilterAtEveryDepth()
{
    QStandardItemModel source;
    // The only match under Top is Top/Middle/hidden needle, which the subclass rejects, so Top and
    // Middle have no reason to show; Other/needle is kept along with its parent.
    fill(source, {"Top", "  Middle", "    hidden needle", "Other", "  needle"});
    NoHiddenProxy proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    proxy.setFilterFixedString(QStringLiteral("needle"));
    QCOMPARE(visible(proxy), (QStringList{"Other", "Other/needle"}));
    // The expected 2 equals the rows shown after the subclass filter, so counting goes through the
    // subclass's filterAcceptsRow as well.
    QCOMPARE(proxy.rowCountForRegExp(QRegExp()), 2);
    // With an empty filter Top and Middle return, but the subclass still hides "hidden needle".
    proxy.setFilterFixedString(QString());
    QCOMPARE(visible(proxy), (QStringList{"Top", "Top/Middle", "Other", "Other/needle"}));
}

void TestBDisplaySortFilterProxyModel::rowCountForRegExp_data()
{
    // current is the proxy's live wildcard filter, counted is the expression passed to
    // rowCountForRegExp, and count is the expected result.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<int>("count");

    // clang-format off
    QTest::newRow("empty counts all") << "needle" << "" << 4;
    QTest::newRow("other text") << "" << "Zeta" << 1;
    // QRegExp("Needle") is case-sensitive by default, unlike the proxy's filter, and the expected
    // 1 shows that the given expression's own case sensitivity is used.
    QTest::newRow("case of the given expression") << "needle" << "Needle" << 1;
    QTest::newRow("no match") << "e" << "nowhere" << 0;
    // clang-format on
}

void TestBDisplaySortFilterProxyModel::rowCountForRegExp()
{
    QFETCH(QString, current);
    QFETCH(QString, counted);
    QFETCH(int, count);

    QStandardItemModel source;
    fill(source, tree);
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // before and filter record the state that counting must leave untouched.
    proxy.setFilterWildcard(current);
    const QStringList before = visible(proxy);
    const QRegExp filter = proxy.filterRegExp();

    // After counting, the shown rows, the QRegExp filter and the case sensitivity must all be what
    // they were before the call.
    QCOMPARE(proxy.rowCountForRegExp(QRegExp(counted)), count);
    QCOMPARE(visible(proxy), before);
    QCOMPARE(proxy.filterRegExp(), filter);
    QCOMPARE(proxy.filterCaseSensitivity(), Qt::CaseInsensitive);
}

void TestBDisplaySortFilterProxyModel::rowCountKeepsRegularExpression()
{
    QStandardItemModel source;
    fill(source, tree);
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    // A QRegularExpression filter is used here rather than a QRegExp one.
    const QRegularExpression expression(QStringLiteral("NEEDLE"), QRegularExpression::CaseInsensitiveOption);
    proxy.setFilterRegularExpression(expression);
    const QStringList before = visible(proxy);
    QCOMPARE(before.size(), 4);

    // Counting with an empty QRegExp must give the 4 shown rows and leave the QRegularExpression
    // filter in place rather than replacing it.
    QCOMPARE(proxy.rowCountForRegExp(QRegExp()), 4);
    QCOMPARE(proxy.filterRegularExpression(), expression);
    QCOMPARE(visible(proxy), before);
}

// Rows added, renamed and removed in the source while a filter is set.
void TestBDisplaySortFilterProxyModel::sourceChanges()
{
    QStandardItemModel source;
    fill(source, tree);
    BDisplaySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // From here on only rows matching "needle" and their ancestors are shown, and each step checks
    // that the proxy follows source signals without an explicit refilter, up to the final
    // invalidate().
    proxy.setFilterFixedString(QStringLiteral("needle"));

    // A new matching child of a shown parent appears.
    QStandardItem* alpha = source.item(0);
    // Alpha is already shown as an ancestor, so the inserted row must appear under it without any
    // call to the proxy.
    alpha->appendRow(new QStandardItem(QStringLiteral("second needle")));
    QVERIFY(visible(proxy).contains(QStringLiteral("Alpha/second needle")));

    // A top-level row renamed to match appears; renamed away it goes.
    source.item(3)->setText(QStringLiteral("eta needle"));
    // The top-level rows are Alpha, Epsilon, Needle top and eta, so item(3) is eta, and its change
    // of text must make the proxy filter that row again.
    QVERIFY(visible(proxy).contains(QStringLiteral("eta needle")));
    source.item(3)->setText(QStringLiteral("eta"));
    // contains compares whole entries, so only the top-level path "eta" matters here.
    QVERIFY(!visible(proxy).contains(QStringLiteral("eta")));

    // Removing the only deep match leaves Beta without a reason to show
    // once the filter is applied again (ancestors of a removed row are not
    // filtered anew on their own).
    QStandardItem* beta = alpha->child(0);
    // Beta's only child is Gamma needle.
    beta->removeRow(0);
    // invalidate() filters the whole tree again; Beta now has no matching descendant and goes,
    // while Alpha stays for second needle.
    proxy.invalidate();
    QCOMPARE(visible(proxy), (QStringList{"Alpha", "Alpha/second needle", "Needle top"}));
}

// Only a QCoreApplication is created, as no widgets are involved.
QTEST_GUILESS_MAIN(TestBDisplaySortFilterProxyModel)
#include "tst_bdisplaysortfilterproxymodel.moc"
