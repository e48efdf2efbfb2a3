<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="de">
<context>
    <name>Sonoquill</name>
    <message numerus="yes">
        <source>%n Hörer</source>
        <translation>
            <numerusform>%n Hörer</numerusform>
            <numerusform>%n Hörer</numerusform>
        </translation>
    </message>
</context>
</TS>
