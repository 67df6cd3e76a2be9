#!/usr/bin/python3
"""Writes the real databases with forms, reports and a query of tests/data/odb.

    /usr/bin/python3 tests/corpus/make_form_databases.py [OUTDIR]

hsqldb_forms.odb holds the table "T" of make_databases.py (12 rows), the
query "Q_NAMES", two forms ("Orders entry", "Customer list"), each bound to
"T" with one text field per column, and one report ("Monthly report", a text
document). hsqldb_reports.odb holds the same table and two reports made
with the report builder, each listing column NAME of every row of "T":
"Sales report", whose meta.xml carries that title, and "Name list", whose
meta.xml has none. Forms and reports are sub-documents below forms/ and
reports/ with their own content.xml (and meta.xml). Needs Debian's
libreoffice-writer (forms are text documents) and
libreoffice-report-builder.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
DEFAULT_OUT = os.path.join(SOURCE_DIR, "tests", "data", "odb")

sys.path.insert(0, HERE)
from make_databases import fill  # noqa: E402

# form name -> the columns it shows
FORMS = {"Orders entry": ("ID", "NAME"), "Customer list": ("NAME", "NOTE")}
REPORTS = ("Monthly report",)
# report-builder report name -> the title its meta.xml carries ("" for none)
BUILDER_REPORTS = {"Sales report": "Sales report", "Name list": ""}
BUILDER_REPORT_FIELD = "NAME"
QUERY = ("Q_NAMES", 'SELECT "ID", "NAME" FROM "T" WHERE "ID" > 3')


def add_form_controls(component, columns, connection_name):
    from com.sun.star.awt import Point, Size
    from office_session import prop  # noqa: F401
    page = component.getDrawPage()
    form = component.createInstance("com.sun.star.form.component.Form")
    form.Name = "MainForm"
    form.DataSourceName = connection_name
    form.CommandType = 0  # table
    form.Command = "T"
    page.getForms().insertByName("MainForm", form)
    for i, column in enumerate(columns):
        model = component.createInstance("com.sun.star.form.component.TextField")
        model.Name = "txt" + column
        model.DataField = column
        form.insertByIndex(form.getCount(), model)
        shape = component.createInstance("com.sun.star.drawing.ControlShape")
        shape.setPosition(Point(1000, 1000 + i * 1200))
        shape.setSize(Size(6000, 800))
        shape.setControl(model)
        page.add(shape)


def add_sub_document(collection, name, connection, kind):
    from office_session import prop
    definition = collection.createInstanceWithArguments(
        "com.sun.star.sdb.DocumentDefinition",
        (prop("Name", name), prop("ActiveConnection", connection),
         prop("DocumentServiceName", "com.sun.star.text.TextDocument")))
    collection.insertByName(name, definition)
    component = collection.loadComponentFromURL(name, "_blank", 0,
                                                (prop("Hidden", True), prop("OpenMode", "openDesign")))
    return component


def store_sub_document(collection, name, component):
    """Stores an edited sub-document into the database's own storage."""
    import uno
    command = uno.createUnoStruct("com.sun.star.ucb.Command")
    command.Name = "store"
    collection.getByName(name).execute(command, 0, None)
    command.Name = "close"
    collection.getByName(name).execute(command, 0, None)


def make_forms_database(session, path):
    from office_session import file_url, new_embedded_database
    source, document, connection = new_embedded_database(session, path, "hsqldb")
    fill(connection, "hsqldb", {"T": 12})
    connection.createStatement().execute("CHECKPOINT")
    queries = source.getQueryDefinitions()
    query = queries.createInstance()
    query.Command = QUERY[1]
    queries.insertByName(QUERY[0], query)
    for name, columns in FORMS.items():
        component = add_sub_document(document.FormDocuments, name, connection, "form")
        add_form_controls(component, columns, file_url(path))
        store_sub_document(document.FormDocuments, name, component)
    for name in REPORTS:
        component = add_sub_document(document.ReportDocuments, name, connection, "report")
        component.getText().setString("Monthly report of T")
        store_sub_document(document.ReportDocuments, name, component)
    document.store()
    connection.close()
    document.close(True)


def add_builder_report(collection, name, title, connection):
    """A report-builder report on table T showing one column per row."""
    from office_session import prop
    definition = collection.createInstanceWithArguments(
        "com.sun.star.sdb.DocumentDefinition",
        (prop("Name", name), prop("ActiveConnection", connection),
         prop("DocumentServiceName", "com.sun.star.report.ReportDefinition")))
    collection.insertByName(name, definition)
    report = collection.loadComponentFromURL(name, "_blank", 0,
                                             (prop("Hidden", True), prop("OpenMode", "openDesign")))
    report.Command = "T"
    report.CommandType = 0  # table
    report.Caption = name
    if title:
        report.getDocumentProperties().Title = title
    field = report.createInstance("com.sun.star.report.FormattedField")
    field.DataField = "field:[%s]" % BUILDER_REPORT_FIELD
    field.PositionX, field.PositionY, field.Width, field.Height = 1000, 200, 5000, 500
    report.Detail.add(field)
    store_sub_document(collection, name, report)


def make_reports_database(session, path):
    from office_session import new_embedded_database
    _, document, connection = new_embedded_database(session, path, "hsqldb")
    fill(connection, "hsqldb", {"T": 12})
    connection.createStatement().execute("CHECKPOINT")
    for name, title in BUILDER_REPORTS.items():
        add_builder_report(document.ReportDocuments, name, title, connection)
    document.store()
    connection.close()
    document.close(True)


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "scripts"))
    from office_session import OfficeSession
    with OfficeSession() as session:
        path = os.path.join(out, "hsqldb_forms.odb")
        make_forms_database(session, path)
        print("wrote", path, os.path.getsize(path), "bytes")
        path = os.path.join(out, "hsqldb_reports.odb")
        make_reports_database(session, path)
        print("wrote", path, os.path.getsize(path), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
